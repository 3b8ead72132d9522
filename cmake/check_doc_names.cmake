# Checks that a page of the docs names only code that exists: every name it
# cites in backticks that reads as a code identifier must occur, as a whole
# word, in a file under the source folder or as the name of one of its files
# or folders.
#
# A span reads as a code identifier when, after a trailing "()" is dropped, it
# is made of identifier characters only and either has "::" (each part is then
# checked), an underscore (snake_case, a macro) or a lower-case letter followed
# by an upper-case one (camelCase, CamelCase). Paths, file names, texts with
# spaces and plain words are not checked: the check looks at names, so it does
# not break when files move.
#
# Run as: cmake -DDOC=<page.md> -DSRC=<source folder> -P cmake/check_doc_names.cmake

cmake_minimum_required(VERSION 3.25)

if(NOT DOC OR NOT SRC)
  message(FATAL_ERROR "Run as: cmake -DDOC=<page.md> -DSRC=<source folder> -P check_doc_names.cmake")
endif()
get_filename_component(SRC "${SRC}" ABSOLUTE)

# Names a page may cite that are not code under the source folder: build
# targets and variables, CTest names and the programs beside the sources.
set(not_code
    veldra_base veldra_format veldra_core veldra_reports veldra_app veldra_screens veldra_bench veldra_app_bench
    VELDRA_CORE_FOLDERS CONFIGURE_DEPENDS
    layout_check layout_direction layout_direction_refuses architecture_names
    draw_oak_artwork)

file(READ "${DOC}" page)
# A list item may not hold ";", which CMake reads as a separator.
string(REPLACE ";" " " page "${page}")
string(REGEX MATCHALL "`[^`\n]+`" spans "${page}")

set(names "")
foreach(span IN LISTS spans)
  string(REGEX REPLACE "^`(.*)`$" "\\1" span "${span}")
  string(REGEX REPLACE "\\(\\)$" "" span "${span}")
  if(NOT span MATCHES "^[A-Za-z_][A-Za-z0-9_]*(::[A-Za-z_][A-Za-z0-9_]*)*$")
    continue()
  endif()
  if(NOT span MATCHES "::" AND NOT span MATCHES "_" AND NOT span MATCHES "[a-z][A-Z]")
    continue()
  endif()
  if(span IN_LIST not_code)
    continue()
  endif()
  string(REPLACE "::" ";" parts "${span}")
  foreach(part IN LISTS parts)
    list(APPEND names "${part}")
  endforeach()
endforeach()
list(REMOVE_DUPLICATES names)

# Every identifier under the source folder: the words of each file's text and
# of its relative path (so a folder or file name counts too).
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${SRC}" "${SRC}/*")
set(words "")
foreach(file IN LISTS files)
  file(READ "${SRC}/${file}" text)
  string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*" found "${file}\n${text}")
  list(REMOVE_DUPLICATES found)
  list(APPEND words ${found})
endforeach()
list(REMOVE_DUPLICATES words)

set(missing "")
foreach(name IN LISTS names)
  list(FIND words "${name}" at)
  if(at EQUAL -1)
    list(APPEND missing "${name}")
  endif()
endforeach()

list(LENGTH names checked)
if(missing)
  list(JOIN missing ", " listed)
  message(FATAL_ERROR "${DOC} names code that is not in ${SRC}: ${listed} "
                      "(rename or drop it in the page; a name that is not code goes on the not_code list "
                      "of cmake/check_doc_names.cmake)")
endif()
message(STATUS "${checked} code names of ${DOC} found in ${SRC}")

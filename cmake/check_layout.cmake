# Checks that includes between folders point one way only:
#   base <- format_library <- models <- gedcom <- gate <- documents <- converter
#        <- tools <- chart <- tree_state <- reports
#        <- the Qt layer: app/platform <- app/server <- app/account <- app/open_tree
#                         <- app/reports_run
#                         <- theme <- widgets <- screens
# A file in src/X, tests/X, bench/X or fuzz/X (and the tour, as a screen) may include headers of folder X and of
# the folders before it, never of a folder after it. The app folder ranks by its
# subfolder (src/app/server/..., tests/app/server/...); files at the top of an app
# folder (the tests' shared helpers) rank with the screens, and an include of
# "app/<file>.h" without a subfolder names such a helper and is not checked.
# "support" folders of tests and benchmarks hold shared helpers and may be
# included from anywhere in their tree; their own includes are checked against
# the lowest layer that uses them (base).
# The theme and the widgets are screen elements that know no tree, server or
# account: of the app folders they reach only app/platform.
# No Qt header is included below the Qt layer.
#
# Run as: cmake -DROOT=<source dir> -P cmake/check_layout.cmake

set(order base format_library models gedcom gate documents converter tools chart tree_state reports
    platform server account open_tree reports_run theme widgets screens)
list(FIND order platform qt_rank)
list(FIND order screens top_rank)
list(FIND order server server_rank)
list(FIND order reports_run app_top_rank)
list(FIND order theme theme_rank)
list(FIND order widgets widgets_rank)

# The rank of a path inside a tree or of an include's path ("app/server/x.h"):
# its first folder, or for app its second. -1 for an unknown folder; "skip" for
# an include of a top-level app helper.
function(rank_of path out)
  string(REPLACE "/" ";" parts "${path}")
  list(GET parts 0 folder)
  if(folder STREQUAL "pelvox")
    set(folder format_library)
  endif()
  if(folder STREQUAL "app")
    list(LENGTH parts depth)
    if(depth LESS 3)
      set(${out} top PARENT_SCOPE)
      return()
    endif()
    list(GET parts 1 folder)
    if(folder STREQUAL "platform" OR folder STREQUAL "server" OR folder STREQUAL "account"
       OR folder STREQUAL "open_tree" OR folder STREQUAL "reports_run")
      list(FIND order "${folder}" index)
    else()
      set(index -1)
    endif()
  else()
    list(FIND order "${folder}" index)
  endif()
  set(${out} ${index} PARENT_SCOPE)
endfunction()

set(failures "")
set(checked 0)

foreach(tree src tests bench fuzz tour)
  file(GLOB_RECURSE files LIST_DIRECTORIES false
       "${ROOT}/${tree}/*.h" "${ROOT}/${tree}/*.hpp" "${ROOT}/${tree}/*.cpp")
  foreach(file ${files})
    file(RELATIVE_PATH rel "${ROOT}/${tree}" "${file}")
    string(REPLACE "/" ";" parts "${rel}")
    list(LENGTH parts depth)
    if(depth LESS 2)
      # Files at the top of a tree (src/main.cpp, src/core_anchor.cpp) belong to
      # the layer that builds them; main.cpp is the Qt layer's top.
      if(rel STREQUAL "main.cpp" OR tree STREQUAL "tour")
        set(own ${top_rank})
      else()
        continue()
      endif()
    else()
      list(GET parts 0 folder)
      if(folder STREQUAL "support")
        set(own 0)
      else()
        rank_of("${rel}" own)
        if(own STREQUAL "top")
          set(own ${top_rank})
        elseif(own EQUAL -1)
          list(APPEND failures "${tree}/${rel}: folder of \"${rel}\" has no place in the layer order (cmake/check_layout.cmake)")
          continue()
        endif()
      endif()
    endif()
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line ${lines})
      if(line MATCHES "#[ \t]*include[ \t]*\"([A-Za-z_]+/[A-Za-z_./]+)\"")
        set(target "${CMAKE_MATCH_1}")
        if(target MATCHES "^support/")
          continue()
        endif()
        rank_of("${target}" target_rank)
        if(target_rank STREQUAL "top" OR target_rank EQUAL -1)
          continue()
        endif()
        if(target_rank GREATER own)
          string(STRIP "${line}" shown)
          list(APPEND failures "${tree}/${rel}: ${shown} reaches a folder to its right")
        elseif((own EQUAL theme_rank OR own EQUAL widgets_rank) AND target_rank GREATER_EQUAL server_rank
               AND target_rank LESS_EQUAL app_top_rank)
          string(STRIP "${line}" shown)
          list(APPEND failures "${tree}/${rel}: ${shown} reaches past app/platform from a screen element")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*<(Q[A-Za-z]+|qcoro|qt6keychain)")
        if(own LESS qt_rank)
          string(STRIP "${line}" shown)
          list(APPEND failures "${tree}/${rel}: ${shown} is a Qt header below the Qt layer")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Include direction broken:\n  ${text}")
endif()
message(STATUS "Include direction holds in ${checked} files")

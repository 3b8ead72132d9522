# Runs cmake/check_doc_names.cmake over a small page and source tree in a
# scratch folder: a page that cites only names the tree has must pass, and
# each page that cites a missing one must be refused, naming it.
#
# Run as: cmake -DWORK=<scratch folder> -DCHECK=<path of check_doc_names.cmake> -P check_doc_names_selftest.cmake

cmake_minimum_required(VERSION 3.25)

file(REMOVE_RECURSE "${WORK}")
file(WRITE "${WORK}/src/known_folder/known_file.h"
     "struct KnownThing {\n  void knownCall();\n};\nnamespace known_space { int count_all(); }\n")
file(WRITE "${WORK}/src/other.cpp" "// std::string and SHOUTED_NAME\n")

function(run_check page out_result out_output)
  file(WRITE "${WORK}/page.md" "${page}")
  execute_process(COMMAND "${CMAKE_COMMAND}" -DDOC=${WORK}/page.md -DSRC=${WORK}/src -P "${CHECK}"
                  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${out_result} "${result}" PARENT_SCOPE)
  set(${out_output} "${output}" PARENT_SCOPE)
endfunction()

set(failures "")

# Names the tree has, and spans that are not checked (plain words, paths,
# file names, texts with spaces, a target on the list of names that are not code).
run_check("A `KnownThing::knownCall()` in `known_space::count_all`, `known_folder` and `known_file`;
`std::string`, `SHOUTED_NAME`, `plain`, `some/path/gone_file.cpp`, `gone_file.h`, `a gone_name with spaces`,
`veldra_core`.\n" result output)
if(NOT result EQUAL 0)
  list(APPEND failures "a page citing only known names was refused:\n${output}")
endif()

# Each page cites one name the tree lacks.
set(missing_names
    "KnownThing::goneCall|goneCall"  # a member that is gone
    "GoneThing::knownCall|GoneThing"  # a class that is gone
    "scheduleGone()|scheduleGone"  # camelCase with a call's parentheses
    "gone_name|gone_name"  # snake_case
    "knownCal|knownCal"  # a part of a known name is no name
    "KnownThin|KnownThin")
foreach(entry IN LISTS missing_names)
  string(REPLACE "|" ";" entry "${entry}")
  list(GET entry 0 cited)
  list(GET entry 1 reported)
  run_check("Cites `KnownThing` and `${cited}`.\n" result output)
  if(result EQUAL 0)
    list(APPEND failures "`${cited}` was not refused")
  elseif(NOT output MATCHES "${reported}")
    list(APPEND failures "`${cited}` was refused without naming ${reported}:\n${output}")
  endif()
endforeach()

if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "the docs name check passes known names and refuses missing ones")

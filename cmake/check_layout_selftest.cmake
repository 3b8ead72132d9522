# Proves that cmake/check_layout.cmake refuses what it must: builds a small tree
# in WORK with one include in the right direction, checks that it passes, then
# adds an include to the right and a Qt header below the Qt layer and checks that
# both are reported.
#
# Run as: cmake -DWORK=<scratch dir> -DCHECK=<path of check_layout.cmake> -P this file

file(REMOVE_RECURSE "${WORK}")
file(WRITE "${WORK}/src/gedcom/reader.cpp" "#include \"models/gedcom_document.h\"\n#include \"pelvox/model.h\"\n")
file(WRITE "${WORK}/tests/documents/load_test.cpp" "#include \"gate/pvox_gate.h\"\n#include \"support/test_support.h\"\n")

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a tree with includes in the right direction was refused:\n${err}")
endif()

file(WRITE "${WORK}/src/gate/rule.cpp" "#include \"documents/pvox_integrity.h\"\n")
file(WRITE "${WORK}/src/models/person.cpp" "#include <QString>\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "an include to the right was not refused")
endif()
foreach(expected "src/gate/rule.cpp: #include \"documents/pvox_integrity.h\" reaches a folder to its right"
                 "src/models/person.cpp: #include <QString> is a Qt header below the Qt layer")
  string(FIND "${err}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected \"${expected}\" in:\n${err}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
message(STATUS "layout check refuses includes to the right and Qt headers below the Qt layer")

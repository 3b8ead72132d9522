# Proves that cmake/check_layout.cmake refuses what it must: builds a small tree
# in WORK with includes in the right direction (below and inside the Qt layer),
# checks that it passes, then adds includes to the right (below the Qt layer,
# between the app folders, from the widgets into the open tree) and a Qt header
# below the Qt layer and checks that each is reported.
#
# Run as: cmake -DWORK=<scratch dir> -DCHECK=<path of check_layout.cmake> -P this file

file(REMOVE_RECURSE "${WORK}")
file(WRITE "${WORK}/src/gedcom/reader.cpp" "#include \"models/gedcom_document.h\"\n#include \"pelvox/model.h\"\n")
file(WRITE "${WORK}/tests/documents/load_test.cpp" "#include \"gate/pvox_gate.h\"\n#include \"support/test_support.h\"\n")
file(WRITE "${WORK}/src/app/open_tree/sync.cpp" "#include \"app/server/session.h\"\n#include \"tree_state/sync_rules.h\"\n")
file(WRITE "${WORK}/tests/app/server/client_test.cpp" "#include \"app/fake_storage_server.h\"\n#include \"app/platform/preferences.h\"\n")

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a tree with includes in the right direction was refused:\n${err}")
endif()

file(WRITE "${WORK}/src/gate/rule.cpp" "#include \"documents/pvox_integrity.h\"\n")
file(WRITE "${WORK}/src/models/person.cpp" "#include <QString>\n")
file(WRITE "${WORK}/src/app/server/client.cpp" "#include \"app/account/auth_provider.h\"\n")
file(WRITE "${WORK}/src/widgets/save_menu.cpp" "#include \"app/open_tree/gedcom_provider.h\"\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "an include to the right was not refused")
endif()
foreach(expected "src/gate/rule.cpp: #include \"documents/pvox_integrity.h\" reaches a folder to its right"
                 "src/models/person.cpp: #include <QString> is a Qt header below the Qt layer"
                 "src/app/server/client.cpp: #include \"app/account/auth_provider.h\" reaches a folder to its right"
                 "src/widgets/save_menu.cpp: #include \"app/open_tree/gedcom_provider.h\" reaches past app/platform from a screen element")
  string(FIND "${err}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected \"${expected}\" in:\n${err}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
message(STATUS "layout check refuses includes to the right, in the Qt layer too, and Qt headers below the Qt layer")

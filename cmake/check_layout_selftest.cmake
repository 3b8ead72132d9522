# Proves that cmake/check_layout.cmake refuses what it must: builds a small tree
# in WORK with includes in the right direction (below and inside the Qt layer),
# checks that it passes, then adds includes to the right (below the Qt layer,
# between the app folders, from the widgets into the open tree, between the
# screens' rooms, from a sibling room into another, to app/server from a room
# other than the server's and the contract's) and a Qt header below the Qt
# layer and checks that each is reported.
#
# Run as: cmake -DWORK=<scratch dir> -DCHECK=<path of check_layout.cmake> -P this file

file(REMOVE_RECURSE "${WORK}")
file(WRITE "${WORK}/src/gedcom/reader.cpp" "#include \"models/gedcom_document.h\"\n#include \"pelvox/model.h\"\n")
file(WRITE "${WORK}/tests/documents/load_test.cpp" "#include \"gate/pvox_gate.h\"\n#include \"support/test_support.h\"\n")
file(WRITE "${WORK}/src/app/open_tree/sync.cpp" "#include \"app/server/session.h\"\n#include \"tree_state/sync_rules.h\"\n")
file(WRITE "${WORK}/tests/app/server/client_test.cpp" "#include \"app/fake_storage_server.h\"\n#include \"app/platform/preferences.h\"\n")
file(WRITE "${WORK}/src/screens/shell/shell_screens.h" "#include \"app/server/tree_meta.h\"\n#include \"widgets/page_stack.h\"\n")
file(WRITE "${WORK}/src/screens/person/person_body.cpp"
     "#include \"screens/person/person_body.h\"\n#include \"screens/workspace/dashboard_screen.h\"\n#include \"screens/shell/app_scope.h\"\n")
file(WRITE "${WORK}/src/screens/server/login_screen.cpp" "#include \"app/server/client.h\"\n#include \"screens/shell/app_scope.h\"\n")
file(WRITE "${WORK}/src/screens/assembly/shell_screens.cpp"
     "#include \"screens/person/person_body.h\"\n#include \"screens/chart/family_tree_diagram.h\"\n#include \"screens/server/login_screen.h\"\n")
file(WRITE "${WORK}/tests/screens/person/person_page_test.cpp"
     "#include \"screens/support/screen_harness.h\"\n#include \"screens/person/person_body.h\"\n")
file(WRITE "${WORK}/tests/screens/support/screen_harness.h" "#include \"screens/assembly/veldra_app.h\"\n")

execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a tree with includes in the right direction was refused:\n${err}")
endif()

file(WRITE "${WORK}/src/gate/rule.cpp" "#include \"documents/pvox_integrity.h\"\n")
file(WRITE "${WORK}/src/models/person.cpp" "#include <QString>\n")
file(WRITE "${WORK}/src/app/server/client.cpp" "#include \"app/account/auth_provider.h\"\n")
file(WRITE "${WORK}/src/widgets/save_menu.cpp" "#include \"app/open_tree/gedcom_provider.h\"\n")
file(WRITE "${WORK}/src/screens/person/person_form.cpp" "#include \"screens/chart/family_tree_state.h\"\n")
file(WRITE "${WORK}/src/screens/shell/app_scope.cpp" "#include \"screens/workspace/home_screen.h\"\n")
file(WRITE "${WORK}/src/screens/workspace/home_screen.cpp" "#include \"app/server/client.h\"\n")
file(WRITE "${WORK}/tests/screens/person/loose_test.cpp" "#include \"screens/server/login_screen.h\"\n")
file(WRITE "${WORK}/tests/screens/stray_test.cpp" "#include \"screens/shell/app_scope.h\"\n")
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${WORK} -P ${CHECK}
                RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(result EQUAL 0)
  message(FATAL_ERROR "an include to the right was not refused")
endif()
foreach(expected "src/gate/rule.cpp: #include \"documents/pvox_integrity.h\" reaches a folder to its right"
                 "src/models/person.cpp: #include <QString> is a Qt header below the Qt layer"
                 "src/app/server/client.cpp: #include \"app/account/auth_provider.h\" reaches a folder to its right"
                 "src/widgets/save_menu.cpp: #include \"app/open_tree/gedcom_provider.h\" reaches past app/platform from a screen element"
                 "src/screens/person/person_form.cpp: #include \"screens/chart/family_tree_state.h\" reaches a sibling room (screens/chart)"
                 "src/screens/shell/app_scope.cpp: #include \"screens/workspace/home_screen.h\" reaches a folder to its right"
                 "src/screens/workspace/home_screen.cpp: #include \"app/server/client.h\" reaches app/server from outside screens/server and screens/shell"
                 "tests/screens/person/loose_test.cpp: #include \"screens/server/login_screen.h\" reaches a sibling room (screens/server)"
                 "tests/screens/stray_test.cpp: folder of \"screens/stray_test.cpp\" has no place in the layer order")
  string(FIND "${err}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected \"${expected}\" in:\n${err}")
  endif()
endforeach()
file(REMOVE_RECURSE "${WORK}")
message(STATUS "layout check refuses includes to the right, in the Qt layer and between the screens' rooms too, and Qt headers below the Qt layer")

# Checks that includes between folders point one way only:
#   base <- format_library <- models <- gedcom <- gate <- documents <- converter
#        <- tools <- chart <- tree_state <- reports
#        <- the Qt layer: app/platform <- app/server <- app/account <- app/open_tree
#                         <- app/reports_run
#                         <- theme <- widgets <- screens
# The screens live in rooms, ranked in turn:
#   screens/shell (the contract screens use: the scope, the screen table and its
#   types) <- screens/workspace <- the five siblings screens/person,
#   screens/chart, screens/merge, screens/server, screens/tree_tools (which may
#   not include one another) <- screens/assembly (the window classes and the
#   wiring of every screen into the table). Of the rooms, only screens/server
#   and screens/shell may include app/server.
# A file in src/X, tests/X, bench/X or fuzz/X (and the tour, as a screen) may include headers of folder X and of
# the folders before it, never of a folder after it. The app folder ranks by its
# subfolder (src/app/server/..., tests/app/server/...); files at the top of an app
# folder (the tests' shared helpers) rank with the screens, and an include of
# "app/<file>.h" without a subfolder names such a helper and is not checked.
# "support" folders of tests and benchmarks hold shared helpers and may be
# included from anywhere in their tree; their own includes are checked against
# the lowest layer that uses them (base); the screens' own support folders
# (tests/screens/support, bench/screens/support) rank with the assembly.
# The theme and the widgets are screen elements that know no tree, server or
# account: of the app folders they reach only app/platform.
# No Qt header is included below the Qt layer.
#
# Run as: cmake -DROOT=<source dir> -P cmake/check_layout.cmake

cmake_policy(SET CMP0057 NEW)

set(order base format_library models gedcom gate documents converter tools chart tree_state reports
    platform server account open_tree reports_run theme widgets
    screens_shell screens_workspace screens_sibling screens_assembly)
set(sibling_rooms person chart merge server tree_tools)
list(FIND order platform qt_rank)
list(FIND order screens_shell shell_rank)
list(FIND order screens_sibling sibling_rank)
list(FIND order screens_assembly top_rank)
list(FIND order server server_rank)
list(FIND order reports_run app_top_rank)
list(FIND order theme theme_rank)
list(FIND order widgets widgets_rank)

# The rank of a path inside a tree or of an include's path ("app/server/x.h"):
# its first folder, or for app and screens its second. -1 for an unknown
# folder; "top" for a top-level app helper; "support" for the screens' support
# folders. `room` is the screens' room, empty elsewhere.
function(rank_of path out)
  string(REPLACE "/" ";" parts "${path}")
  list(GET parts 0 folder)
  set(room_name "")
  if(folder STREQUAL "pelvox")
    set(folder format_library)
  endif()
  if(folder STREQUAL "screens")
    list(LENGTH parts depth)
    set(index -1)
    if(depth GREATER_EQUAL 3)
      list(GET parts 1 room_name)
      if(room_name STREQUAL "support")
        set(index support)
      elseif(room_name IN_LIST sibling_rooms)
        set(index ${sibling_rank})
      elseif(room_name STREQUAL "shell" OR room_name STREQUAL "workspace" OR room_name STREQUAL "assembly")
        list(FIND order "screens_${room_name}" index)
      endif()
    endif()
    set(room ${room_name} PARENT_SCOPE)
    set(${out} ${index} PARENT_SCOPE)
    return()
  elseif(folder STREQUAL "app")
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
  set(room "" PARENT_SCOPE)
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
      set(own_room "")
      if(folder STREQUAL "support")
        set(own 0)
      else()
        rank_of("${rel}" own)
        set(own_room "${room}")
        if(own STREQUAL "top" OR own STREQUAL "support")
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
        set(target_room "${room}")
        if(target_rank STREQUAL "top" OR target_rank STREQUAL "support" OR target_rank EQUAL -1)
          continue()
        endif()
        if(target_rank GREATER own)
          string(STRIP "${line}" shown)
          list(APPEND failures "${tree}/${rel}: ${shown} reaches a folder to its right")
        elseif(own EQUAL sibling_rank AND target_rank EQUAL sibling_rank AND NOT own_room STREQUAL target_room)
          string(STRIP "${line}" shown)
          list(APPEND failures "${tree}/${rel}: ${shown} reaches a sibling room (screens/${target_room})")
        elseif(target_rank EQUAL server_rank AND own GREATER_EQUAL shell_rank AND NOT own_room STREQUAL ""
               AND NOT own_room STREQUAL "shell" AND NOT own_room STREQUAL "server" AND NOT own_room STREQUAL "support")
          string(STRIP "${line}" shown)
          list(APPEND failures "${tree}/${rel}: ${shown} reaches app/server from outside screens/server and screens/shell")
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

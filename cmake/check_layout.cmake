# Checks that includes between folders point one way only:
#   base <- format_library <- models <- gedcom <- gate <- documents <- converter
#        <- tools <- chart <- tree_state <- reports <- the Qt layer (app, screens, widgets, theme)
# A file in src/X, tests/X, bench/X or fuzz/X may include headers of folder X and of
# the folders before it, never of a folder after it. "support" folders of tests and
# benchmarks hold shared helpers and may be included from anywhere in their tree;
# their own includes are checked against the lowest layer that uses them (base).
# No Qt header is included below the Qt layer.
#
# Run as: cmake -DROOT=<source dir> -P cmake/check_layout.cmake

set(order base format_library models gedcom gate documents converter tools chart tree_state reports
    app screens widgets theme)
# Folders of the Qt layer share one rank.
set(qt_folders app screens widgets theme)

function(rank_of folder out)
  list(FIND qt_folders "${folder}" qt_index)
  if(NOT qt_index EQUAL -1)
    list(FIND order app index)
  else()
    list(FIND order "${folder}" index)
  endif()
  set(${out} ${index} PARENT_SCOPE)
endfunction()

list(FIND order app qt_rank)
set(failures "")
set(checked 0)

foreach(tree src tests bench fuzz)
  file(GLOB_RECURSE files LIST_DIRECTORIES false
       "${ROOT}/${tree}/*.h" "${ROOT}/${tree}/*.hpp" "${ROOT}/${tree}/*.cpp")
  foreach(file ${files})
    file(RELATIVE_PATH rel "${ROOT}/${tree}" "${file}")
    string(REPLACE "/" ";" parts "${rel}")
    list(LENGTH parts depth)
    if(depth LESS 2)
      # Files at the top of a tree (src/main.cpp, src/core_anchor.cpp) belong to
      # the layer that builds them; main.cpp is the Qt layer's.
      if(rel STREQUAL "main.cpp")
        set(own ${qt_rank})
      else()
        continue()
      endif()
    else()
      list(GET parts 0 folder)
      if(folder STREQUAL "support")
        set(own 0)
      else()
        rank_of("${folder}" own)
        if(own EQUAL -1)
          list(APPEND failures "${tree}/${rel}: folder \"${folder}\" has no place in the layer order (cmake/check_layout.cmake)")
          continue()
        endif()
      endif()
    endif()
    math(EXPR checked "${checked} + 1")
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
    foreach(line ${lines})
      if(line MATCHES "#[ \t]*include[ \t]*\"([A-Za-z_]+)/")
        set(target "${CMAKE_MATCH_1}")
        if(target STREQUAL "support")
          continue()
        elseif(target STREQUAL "pelvox")
          set(target format_library)
        endif()
        rank_of("${target}" target_rank)
        if(target_rank EQUAL -1)
          continue()
        endif()
        if(target_rank GREATER own)
          string(STRIP "${line}" shown)
          list(APPEND failures "${tree}/${rel}: ${shown} reaches a folder to its right")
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

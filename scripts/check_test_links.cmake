# Fails when a test program links a library of a floor above the floor it
# tests: each program links only its own floor and those below
# (scripts/floor_table.cmake). PROGRAMS lists, separated by "|", one
# "<program>=<floor>:<library>,<library>,..." per test program, the
# libraries being every library of the sources on its link line
# (zorvane_test_link_entry, scripts/test_links.cmake).
#
#   cmake "-DPROGRAMS=<entries>" -P check_test_links.cmake

cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/floor_table.cmake)

string(REPLACE "|" ";" entries "${PROGRAMS}")
set(failures "")
foreach(entry ${entries})
  if(NOT entry MATCHES "^([^=]+)=([^:]+):(.*)$")
    message(FATAL_ERROR "check_test_links: \"${entry}\" is no <program>=<floor>:<libraries>")
  endif()
  set(program ${CMAKE_MATCH_1})
  set(floor ${CMAKE_MATCH_2})
  string(REPLACE "," ";" libraries "${CMAKE_MATCH_3}")
  if(NOT floor IN_LIST floors)
    list(APPEND failures "${program}: ${floor} is no floor")
    continue()
  endif()
  foreach(library ${libraries})
    if(NOT DEFINED floor_of_${library})
      list(APPEND failures "${program} links ${library}, a library of no floor")
    elseif(NOT floor_of_${library} IN_LIST allowed_${floor})
      list(APPEND failures
        "${program} links ${library}, of the floor ${floor_of_${library}}, above its floor ${floor}")
    endif()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Test programs that link above their floor:\n  ${text}")
endif()

# The link half of the floors (the include half is check_layers.cmake): for
# a floor's library, an executable made of every object of that library
# (whole archive) and of the floors it links, and nothing else. An object
# that calls a function defined only in a floor above (an upward call, with
# or without an upward include) leaves an undefined symbol, and the
# executable does not link: the build fails.
#
#   zorvane_floor_link_check(<target> <library> [EXCLUDE_FROM_ALL])

set(ZORVANE_FLOOR_MAIN ${CMAKE_BINARY_DIR}/floor_link_main.cpp)
if(NOT EXISTS ${ZORVANE_FLOOR_MAIN})
  file(WRITE ${ZORVANE_FLOOR_MAIN}
    "// The entry point of the floors' link checks: nothing runs.\nint main() { return 0; }\n")
endif()

function(zorvane_floor_link_check target library)
  set(exclude "")
  if(ARGN STREQUAL "EXCLUDE_FROM_ALL")
    set(exclude EXCLUDE_FROM_ALL)
  endif()
  add_executable(${target} ${exclude} ${ZORVANE_FLOOR_MAIN})
  target_link_libraries(${target} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${library}>")
  # Only the link matters: the executable keeps no symbols.
  target_link_options(${target} PRIVATE -s)
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/floor_links)
endfunction()

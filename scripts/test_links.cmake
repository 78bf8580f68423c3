# The libraries a test program links, and the floor each test program may
# link up to (checked by scripts/check_test_links.cmake).
#
#   zorvane_link_closure(<target> <out>)  every target of the project that
#       <target> links, directly or through the libraries it links: the
#       link line, as far as the project's own libraries go.
#   zorvane_test_link_entry(<target> <floor> <out>)  "<target>=<floor>:"
#       and the zorvane_* libraries of its closure, comma-separated: one
#       entry of check_test_links.cmake's PROGRAMS.

function(zorvane_link_closure target out)
  set(seen "")
  set(pending ${target})
  while(pending)
    list(POP_FRONT pending current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${current})
    get_target_property(type ${current} TYPE)
    set(items "")
    if(NOT type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(direct ${current} LINK_LIBRARIES)
      if(direct)
        list(APPEND items ${direct})
      endif()
    endif()
    get_target_property(interface ${current} INTERFACE_LINK_LIBRARIES)
    if(interface)
      list(APPEND items ${interface})
    endif()
    foreach(item ${items})
      # A static library's private links ($<LINK_ONLY:x>) and a whole
      # archive ($<LINK_LIBRARY:WHOLE_ARCHIVE,x>) are links all the same.
      string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
      string(REGEX REPLACE "^\\$<LINK_LIBRARY:[A-Z_]+,(.*)>$" "\\1" item "${item}")
      if(item MATCHES "^\\$<" OR item MATCHES "::" OR NOT TARGET ${item})
        continue()
      endif()
      get_target_property(imported ${item} IMPORTED)
      if(NOT imported)
        list(APPEND pending ${item})
      endif()
    endforeach()
  endwhile()
  list(REMOVE_ITEM seen ${target})
  list(SORT seen)
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(zorvane_test_link_entry target floor out)
  zorvane_link_closure(${target} closure)
  list(FILTER closure INCLUDE REGEX "^zorvane_")
  list(FILTER closure EXCLUDE REGEX "^zorvane_test_support")
  list(JOIN closure "," libraries)
  set(${out} "${target}=${floor}:${libraries}" PARENT_SCOPE)
endfunction()

# Fails when a floor's library defines a member of a class that a header of
# another floor defines: the class and every function it declares belong to
# the floor of its header, so a member defined above it would be a call up
# the floors that no link of the lower floor notices until something there
# calls it. Reads the defined symbols of each library (nm -C --defined-only):
# the strong ones (T, D, B, R) of a name Class::..., where Class is a class
# or struct defined at the top level of a header of a floor's folder. Inline
# members and templates are weak wherever they are emitted and not counted.
#
#   cmake -DSOURCE_DIR=<top of the sources> -DNM=<nm>
#         -DFLOORS="<folder>=<library>|<folder>=<library>|..." -P check_floor_members.cmake

string(REPLACE "|" ";" pairs "${FLOORS}")
set(floors "")
foreach(pair ${pairs})
  string(REGEX REPLACE "=.*" "" floor "${pair}")
  string(REGEX REPLACE "^[^=]*=" "" library "${pair}")
  list(APPEND floors ${floor})
  set(library_${floor} ${library})
endforeach()

# The owner of each class: the floor whose header defines it.
foreach(floor ${floors})
  file(GLOB_RECURSE headers RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${floor}/*.h)
  foreach(header ${headers})
    file(STRINGS ${SOURCE_DIR}/${header} lines REGEX "^(class|struct)[ \t]+[A-Za-z_][A-Za-z0-9_]*[^;]*$")
    foreach(line ${lines})
      string(REGEX REPLACE "^(class|struct)[ \t]+([A-Za-z_][A-Za-z0-9_]*).*" "\\2" name "${line}")
      if(NOT DEFINED owner_${name})
        set(owner_${name} ${floor})
        set(header_${name} ${header})
      endif()
    endforeach()
  endforeach()
endforeach()

# A file of this run's own: the build and the tests may run the check at once.
string(RANDOM LENGTH 12 run)
set(failures "")
foreach(floor ${floors})
  set(symbols ${CMAKE_CURRENT_BINARY_DIR}/floor_members_${run}.txt)
  execute_process(COMMAND ${NM} -C --defined-only ${library_${floor}}
    OUTPUT_FILE ${symbols} RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${NM} could not read ${library_${floor}}")
  endif()
  file(STRINGS ${symbols} lines REGEX "(:$| [TDBR] [^ ])")
  set(object "")
  foreach(line ${lines})
    if(line MATCHES ":$")
      string(REGEX REPLACE ":$" "" object "${line}")
      continue()
    endif()
    string(REGEX REPLACE "^[0-9a-fA-F]* [TDBR] ((non-)?virtual thunk to |vtable for |VTT for |typeinfo (name )?for )?" ""
      symbol "${line}")
    if(symbol MATCHES "^([A-Za-z_][A-Za-z0-9_]*)::")
      set(name ${CMAKE_MATCH_1})
      if(DEFINED owner_${name} AND NOT owner_${name} STREQUAL floor)
        list(APPEND failures
          "${floor} (${object}) defines ${symbol}, a member of ${name} (${header_${name}}, floor ${owner_${name}})")
      endif()
    endif()
  endforeach()
  file(REMOVE ${symbols})
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Members defined off the floor of their class:\n  ${text}")
endif()

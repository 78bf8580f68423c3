# Fails when a source file includes a header of a floor above its own.
# The floors, lowest first; a folder may include from itself and from the
# folders listed after it:
#   platform
#   core        <- platform
#   iso9660     <- core, platform
#   udf         <- core, platform
#   layout      <- iso9660, udf, core, platform
#   reader      <- iso9660, udf, core, platform
#   writer      <- layout and below
#   app/shared  <- writer and below
#   app/dialogs <- app/shared, writer and below
#   app/cli     <- app/shared, app/entry_points.h, reader, writer and below
#   app/gui     <- anything of app/ but app/cli
# Folders not named here (tests, fuzzing, benchmarks) are not checked.
#
#   cmake -DSOURCE_DIR=<top of the sources> -P check_layers.cmake

include(${CMAKE_CURRENT_LIST_DIR}/floor_table.cmake)

set(failures "")
foreach(floor ${floors})
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/${floor}/*.cpp ${SOURCE_DIR}/${floor}/*.h)
  foreach(source ${sources})
    file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line ${includes})
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]*)\".*" "\\1" header "${line}")
      set(ok FALSE)
      foreach(place ${allowed_${floor}})
        string(LENGTH "${place}" n)
        string(SUBSTRING "${header}" 0 ${n} head)
        if(head STREQUAL place)
          string(SUBSTRING "${header}" ${n} 1 after)
          if(after STREQUAL "/" OR after STREQUAL "")
            set(ok TRUE)
          endif()
        endif()
      endforeach()
      if(NOT ok)
        list(APPEND failures "${source} includes \"${header}\", above its floor ${floor}")
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Includes that run up the floors:\n  ${text}")
endif()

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

set(below_writer writer layout iso9660 udf core platform)
set(allowed_platform platform)
set(allowed_core core platform)
set(allowed_iso9660 iso9660 core platform)
set(allowed_udf udf core platform)
set(allowed_layout layout iso9660 udf core platform)
set(allowed_reader reader iso9660 udf core platform)
set(allowed_writer ${below_writer})
set(allowed_app/shared app/shared ${below_writer})
set(allowed_app/dialogs app/dialogs app/shared ${below_writer})
set(allowed_app/cli app/cli app/shared app/entry_points.h reader ${below_writer})
set(allowed_app/gui app/gui app/dialogs app/shared app/entry_points.h ${below_writer})
set(floors platform core iso9660 udf layout reader writer app/shared app/dialogs app/cli app/gui)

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

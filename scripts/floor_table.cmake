# The floors of the sources, lowest first, and what each may use: a floor
# may include from (and link) the places of its allowed_<floor> list, a
# folder or one header. Read by check_layers.cmake (includes) and
# check_test_links.cmake (the test programs' links).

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
# The floor of each library of the sources (check_test_links.cmake).
set(floor_of_zorvane_platform platform)
set(floor_of_zorvane_core core)
set(floor_of_zorvane_iso9660 iso9660)
set(floor_of_zorvane_udf udf)
set(floor_of_zorvane_layout layout)
set(floor_of_zorvane_reader reader)
set(floor_of_zorvane_writer writer)
set(floor_of_zorvane_choices app/shared)
set(floor_of_zorvane_dialogs app/dialogs)
set(floor_of_zorvane_cli_options app/cli)
set(floor_of_zorvane_app app/gui)

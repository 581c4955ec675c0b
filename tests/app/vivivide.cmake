# The game program's command line as a user meets it: exit codes and output of the built program.
add_test(NAME AppVivivideCommandLine
  COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/vivivide_cli.py $<TARGET_FILE:vivivide>)

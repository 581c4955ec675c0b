# The two launcher programs as a user meets them, each starting a stand-in game program.
add_test(NAME LauncherPrograms
  COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/launcher_cli.py $<TARGET_FILE:derezaz_1>
          $<TARGET_FILE:derezaz_vuradirar>)
set_tests_properties(LauncherPrograms PROPERTIES TIMEOUT 300)

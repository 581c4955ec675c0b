# The game program's command line as a user meets it: exit codes and output of the built program,
# the first-run bake from a three-game install written at test time, and the level loads.
add_executable(ruv_app_gamedata_fixture ${CMAKE_CURRENT_LIST_DIR}/gamedata_fixture.cpp)
target_link_libraries(ruv_app_gamedata_fixture PRIVATE ruv_test_support ruv_import)
add_test(NAME AppVivivideCommandLine
  COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/vivivide_cli.py $<TARGET_FILE:vivivide>
          $<TARGET_FILE:ruv_app_gamedata_fixture>)
set_tests_properties(AppVivivideCommandLine PROPERTIES TIMEOUT 1200)

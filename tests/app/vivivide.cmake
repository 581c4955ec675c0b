# The game program's command line as a user meets it: exit codes and output of the built program,
# the first-run bake from a three-game install written at test time, and the level loads.
add_executable(ruv_app_gamedata_fixture ${CMAKE_CURRENT_LIST_DIR}/gamedata_fixture.cpp)
target_link_libraries(ruv_app_gamedata_fixture PRIVATE ruv_test_support ruv_import)
add_test(NAME AppVivivideCommandLine
  COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/vivivide_cli.py $<TARGET_FILE:vivivide>
          $<TARGET_FILE:ruv_app_gamedata_fixture>)
set_tests_properties(AppVivivideCommandLine PROPERTIES TIMEOUT 1200)
# The program from a three-game install and no baked tree, without a display: each game's pictures,
# a scripted flight of 2,000 ticks checked and re-checked, and the first game's launcher.
foreach(case shots:vn1 shots:vn1uf shots:vn2 flight launcher)
  string(REPLACE ":" ";" words ${case})
  string(REPLACE ":" "." name ${case})
  if(case STREQUAL "launcher")
    list(APPEND words $<TARGET_FILE:derezaz_1>)
  endif()
  add_test(NAME AppVivivideInstall.${name}
    COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/vivivide_install.py $<TARGET_FILE:vivivide>
            $<TARGET_FILE:ruv_app_gamedata_fixture> ${words})
  set_tests_properties(AppVivivideInstall.${name} PROPERTIES TIMEOUT 300
                       ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp")
endforeach()

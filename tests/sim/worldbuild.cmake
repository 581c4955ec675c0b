# The world-build driver (built with the tests, not installed) on synthetic level packages and
# world tables of every game, against the reviewed outputs worldbuild_<level>.txt.
add_executable(worldbuild_driver ${CMAKE_CURRENT_LIST_DIR}/worldbuild_driver.cpp)
target_link_libraries(worldbuild_driver PRIVATE ruv_app ruv_import ruv_sim)
add_executable(ruv_sim_worldbuild_fixture ${CMAKE_CURRENT_LIST_DIR}/worldbuild_fixture.cpp)
target_link_libraries(ruv_sim_worldbuild_fixture PRIVATE ruv_import ruv_test_support)
add_test(NAME SimWorldBuildDriver
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/worldbuild_check.py
                 $<TARGET_FILE:ruv_sim_worldbuild_fixture> $<TARGET_FILE:worldbuild_driver>)

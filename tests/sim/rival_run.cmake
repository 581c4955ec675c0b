# A headless first-game run of two rival wizards through world_tick (tests/sim/rival_run_driver.cpp)
# checked by rival_run_check.py: scouting and building, attacking with a Fireball, going home when
# hurt, dying and respawning. The digest test runs it twice and compares the final state dumps
# with each other and with the committed digest.
add_executable(ruv_sim_rival_run ${CMAKE_CURRENT_LIST_DIR}/rival_run_driver.cpp)
target_link_libraries(ruv_sim_rival_run PRIVATE ruv_sim ruv_test_support)
add_test(NAME SimRivalRun
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/rival_run_check.py $<TARGET_FILE:ruv_sim_rival_run> events)
add_test(NAME SimRivalRunDigest
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/rival_run_check.py $<TARGET_FILE:ruv_sim_rival_run> digest)

# A headless first-game run of two rival wizards through world_tick (tests/sim/rival_run_driver.cpp)
# checked by rival_run_check.py: scouting and building, attacking with a Fireball, going home when
# hurt, dying and respawning. The digest test runs it twice and compares the final state dumps
# with each other and with the committed digest.
ruv_sim_dump(ruv_sim_rival_run ${CMAKE_CURRENT_LIST_DIR}/rival_run_driver.cpp)
add_test(NAME SimRivalRun
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/rival_run_check.py ${ruv_sim_dumps_dir}/ruv_sim_rival_run events)
add_test(NAME SimRivalRunDigest
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/rival_run_check.py ${ruv_sim_dumps_dir}/ruv_sim_rival_run digest)

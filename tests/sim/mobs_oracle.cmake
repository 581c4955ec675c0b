# The first game's terrain queries and the creature step against an oracle computed in Python.
ruv_sim_dump(ruv_sim_mobs_dump ${CMAKE_CURRENT_LIST_DIR}/mobs_oracle_dump.cpp)
add_test(NAME SimMobsOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/mobs_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_mobs_dump)

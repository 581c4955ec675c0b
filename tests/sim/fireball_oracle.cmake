# A fireball through whole world ticks (flight, hit, blast, the creature's mail) against a model
# written in Python from the flight rules.
ruv_sim_dump(ruv_sim_fireball_dump ${CMAKE_CURRENT_LIST_DIR}/fireball_oracle_dump.cpp)
add_test(NAME SimFireballOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/fireball_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_fireball_dump)

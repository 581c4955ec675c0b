# Lava bombs thrown by volcanoes over flat, hilly and rough maps with lakes, step by step against a
# model written in Python from the bomb rules.
ruv_sim_dump(ruv_sim_lava_bomb_dump ${CMAKE_CURRENT_LIST_DIR}/lava_bomb_oracle_dump.cpp)
add_test(NAME SimLavaBombOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/lava_bomb_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_lava_bomb_dump)

# The second-game rival's cave probe (every cell, both sides, previous codes 0..15 of random
# planes), its 40-step wall walk and its alive movement and turn against an independent Python
# model, with the switches that change them unset and set.
ruv_sim_dump(ruv_sim_vn2_rival_oracle_dump ${CMAKE_CURRENT_LIST_DIR}/vn2_rival_oracle_dump.cpp)
add_test(NAME SimVn2RivalOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/vn2_rival_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_vn2_rival_oracle_dump)

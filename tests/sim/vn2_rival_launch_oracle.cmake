# A second-game rival's spell launch (every shot field, launch points, the LIGHTNING pair and the
# FOOL'S MANA draws) over a table of inputs, against an independent Python model.
ruv_sim_dump(ruv_sim_vn2_rival_launch_dump ${CMAKE_CURRENT_LIST_DIR}/vn2_rival_launch_oracle_dump.cpp)
add_test(NAME SimVn2RivalLaunchOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/vn2_rival_launch_oracle.py
                 ${ruv_sim_dumps_dir}/ruv_sim_vn2_rival_launch_dump)

# The second game's creature movement step against an oracle computed in Python.
ruv_sim_dump(ruv_sim_vn2_mobs_dump ${CMAKE_CURRENT_LIST_DIR}/vn2_mobs_oracle_dump.cpp)
add_test(NAME SimVn2MobsOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/vn2_mobs_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_vn2_mobs_dump)

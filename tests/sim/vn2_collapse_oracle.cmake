# The height rule of a collapsing second-game building against a model written in Python from its
# description.
ruv_sim_dump(ruv_sim_vn2_collapse_oracle_dump ${CMAKE_CURRENT_LIST_DIR}/vn2_collapse_oracle_dump.cpp)
add_test(NAME SimVn2CollapseOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/vn2_collapse_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_vn2_collapse_oracle_dump)

# Loading and binding of the second game's stage variables against a model written in Python from
# their description.
ruv_sim_dump(ruv_sim_vn2_stage_vars_oracle_dump ${CMAKE_CURRENT_LIST_DIR}/vn2_stage_vars_oracle_dump.cpp)
add_test(NAME SimVn2StageVarsOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/vn2_stage_vars_oracle.py
                 ${ruv_sim_dumps_dir}/ruv_sim_vn2_stage_vars_oracle_dump)

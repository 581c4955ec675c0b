# Loading and binding of the second game's stage variables against a model written in Python from
# their description.
add_executable(ruv_sim_vn2_stage_vars_oracle_dump ${CMAKE_CURRENT_LIST_DIR}/vn2_stage_vars_oracle_dump.cpp)
target_link_libraries(ruv_sim_vn2_stage_vars_oracle_dump PRIVATE ruv_sim ruv_test_support)
add_test(NAME SimVn2StageVarsOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/vn2_stage_vars_oracle.py
                 $<TARGET_FILE:ruv_sim_vn2_stage_vars_oracle_dump>)

# The second game's aim cone score and turn rule over random points and headings against a model
# written in Python from the aiming rules (both half-turn rules).
ruv_sim_dump(ruv_sim_aim_cone_dump ${CMAKE_CURRENT_LIST_DIR}/aim_cone_oracle_dump.cpp)
add_test(NAME SimAimConeOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/aim_cone_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_aim_cone_dump)

# The second game's aim cone score and turn rule over random points and headings against a model
# written in Python from the aiming rules (both half-turn rules).
add_executable(ruv_sim_aim_cone_dump ${CMAKE_CURRENT_LIST_DIR}/aim_cone_oracle_dump.cpp)
target_link_libraries(ruv_sim_aim_cone_dump PRIVATE ruv_sim)
add_test(NAME SimAimConeOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/aim_cone_oracle.py $<TARGET_FILE:ruv_sim_aim_cone_dump>)

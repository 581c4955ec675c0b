# A second-game rival's spell launch (every shot field, launch points, the LIGHTNING pair and the
# FOOL'S MANA draws) over a table of inputs, against an independent Python model.
add_executable(ruv_sim_vn2_rival_launch_dump ${CMAKE_CURRENT_LIST_DIR}/vn2_rival_launch_oracle_dump.cpp)
target_link_libraries(ruv_sim_vn2_rival_launch_dump PRIVATE ruv_sim ruv_test_support)
add_test(NAME SimVn2RivalLaunchOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/vn2_rival_launch_oracle.py
                 $<TARGET_FILE:ruv_sim_vn2_rival_launch_dump>)

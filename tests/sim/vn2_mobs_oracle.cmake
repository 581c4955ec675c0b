# The second game's creature movement step against an oracle computed in Python.
add_executable(ruv_sim_vn2_mobs_dump ${CMAKE_CURRENT_LIST_DIR}/vn2_mobs_oracle_dump.cpp)
target_link_libraries(ruv_sim_vn2_mobs_dump PRIVATE ruv_sim)
add_test(NAME SimVn2MobsOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/vn2_mobs_oracle.py $<TARGET_FILE:ruv_sim_vn2_mobs_dump>)

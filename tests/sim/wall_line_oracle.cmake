# The first game's wall lines (models 28 and 29) against a Python model of their rules.
add_executable(ruv_sim_wall_line_dump ${CMAKE_CURRENT_LIST_DIR}/wall_line_oracle_dump.cpp)
target_link_libraries(ruv_sim_wall_line_dump PRIVATE ruv_sim)
add_test(NAME SimWallLineOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/wall_line_oracle.py $<TARGET_FILE:ruv_sim_wall_line_dump>)

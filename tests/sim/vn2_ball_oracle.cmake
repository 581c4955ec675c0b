# The second game's bouncing ball over a bowl with a pond against a model written in Python from
# its rules.
add_executable(ruv_sim_vn2_ball_dump ${CMAKE_CURRENT_LIST_DIR}/vn2_ball_oracle_dump.cpp)
target_link_libraries(ruv_sim_vn2_ball_dump PRIVATE ruv_sim ruv_test_support)
add_test(NAME SimVn2BallOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/vn2_ball_oracle.py $<TARGET_FILE:ruv_sim_vn2_ball_dump>)

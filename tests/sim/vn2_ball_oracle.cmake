# The second game's bouncing ball over a bowl with a pond against a model written in Python from
# its rules.
ruv_sim_dump(ruv_sim_vn2_ball_dump ${CMAKE_CURRENT_LIST_DIR}/vn2_ball_oracle_dump.cpp)
add_test(NAME SimVn2BallOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/vn2_ball_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_vn2_ball_dump)

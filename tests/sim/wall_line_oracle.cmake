# The first game's wall lines (models 28 and 29) against a Python model of their rules.
ruv_sim_dump(ruv_sim_wall_line_dump ${CMAKE_CURRENT_LIST_DIR}/wall_line_oracle_dump.cpp)
add_test(NAME SimWallLineOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/wall_line_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_wall_line_dump)

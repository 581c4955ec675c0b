# The first game's corner table against an oracle computed in Python from the tile list.
ruv_sim_dump(ruv_sim_corners_dump ${CMAKE_CURRENT_LIST_DIR}/corners_oracle_dump.cpp)
add_test(NAME SimCornersOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/corners_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_corners_dump)

# The first game's corner table against an oracle computed in Python from the tile list.
add_executable(ruv_sim_corners_dump ${CMAKE_CURRENT_LIST_DIR}/corners_oracle_dump.cpp)
target_link_libraries(ruv_sim_corners_dump PRIVATE ruv_sim)
add_test(NAME SimCornersOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/corners_oracle.py $<TARGET_FILE:ruv_sim_corners_dump>)

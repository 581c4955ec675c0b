# Written snapshots walked by an independent Python reader of the format, and its table of hostile
# variants restored through the dump tool.
add_executable(ruv_sim_snapshot_dump ${CMAKE_CURRENT_LIST_DIR}/snapshot_dump.cpp)
target_link_libraries(ruv_sim_snapshot_dump PRIVATE ruv_sim ruv_test_support)
add_test(NAME SimSnapshotWalk
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/snapshot_walk.py $<TARGET_FILE:ruv_sim_snapshot_dump>
                 ${CMAKE_CURRENT_BINARY_DIR}/snapshot_walk)

# Written snapshots walked by an independent Python reader of the format, and its table of hostile
# variants restored through the dump tool.
ruv_sim_dump(ruv_sim_snapshot_dump ${CMAKE_CURRENT_LIST_DIR}/snapshot_dump.cpp)
add_test(NAME SimSnapshotWalk
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/snapshot_walk.py ${ruv_sim_dumps_dir}/ruv_sim_snapshot_dump
                 ${CMAKE_CURRENT_BINARY_DIR}/snapshot_walk)

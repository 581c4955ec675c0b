# Terrain painting, roads and the cave probe against an independent Python model, on random planes
# and operations.
ruv_sim_dump(ruv_sim_terrain_paint_dump ${CMAKE_CURRENT_LIST_DIR}/terrain_paint_oracle_dump.cpp)
add_test(NAME SimTerrainPaintOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/terrain_paint_oracle.py
                 ${ruv_sim_dumps_dir}/ruv_sim_terrain_paint_dump)
set_tests_properties(SimTerrainPaintOracle PROPERTIES TIMEOUT 600)

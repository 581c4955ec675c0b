# Terrain height at random points of random planes against an independent Python model of the
# two-triangle split.
ruv_sim_dump(ruv_sim_terrain_dump ${CMAKE_CURRENT_LIST_DIR}/terrain_oracle_dump.cpp)
add_test(NAME SimTerrainHeightOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/terrain_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_terrain_dump)

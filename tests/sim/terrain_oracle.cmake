# Terrain height at random points of random planes against an independent Python model of the
# two-triangle split.
add_executable(ruv_sim_terrain_dump ${CMAKE_CURRENT_LIST_DIR}/terrain_oracle_dump.cpp)
target_link_libraries(ruv_sim_terrain_dump PRIVATE ruv_sim)
add_test(NAME SimTerrainHeightOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/terrain_oracle.py $<TARGET_FILE:ruv_sim_terrain_dump>)

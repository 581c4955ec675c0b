# Terrain painting, roads and the cave probe against an independent Python model, on random planes
# and operations.
add_executable(ruv_sim_terrain_paint_dump ${CMAKE_CURRENT_LIST_DIR}/terrain_paint_oracle_dump.cpp)
target_link_libraries(ruv_sim_terrain_paint_dump PRIVATE ruv_sim)
add_test(NAME SimTerrainPaintOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/terrain_paint_oracle.py
                 $<TARGET_FILE:ruv_sim_terrain_paint_dump>)
set_tests_properties(SimTerrainPaintOracle PROPERTIES TIMEOUT 600)

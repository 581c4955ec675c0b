# Flood/quake deformation and restoration and the volcano rise against an independent Python model,
# tick by tick on uneven planes.
add_executable(ruv_sim_flood_dump ${CMAKE_CURRENT_LIST_DIR}/flood_oracle_dump.cpp)
target_link_libraries(ruv_sim_flood_dump PRIVATE ruv_sim ruv_test_support)
add_test(NAME SimFloodVolcanoOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/flood_oracle.py $<TARGET_FILE:ruv_sim_flood_dump>)
set_tests_properties(SimFloodVolcanoOracle PROPERTIES TIMEOUT 600)

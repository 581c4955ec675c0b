# Flood/quake deformation and restoration and the volcano rise against an independent Python model,
# tick by tick on uneven planes.
ruv_sim_dump(ruv_sim_flood_dump ${CMAKE_CURRENT_LIST_DIR}/flood_oracle_dump.cpp)
add_test(NAME SimFloodVolcanoOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/flood_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_flood_dump)
set_tests_properties(SimFloodVolcanoOracle PROPERTIES TIMEOUT 600)

# The ground-probe solver against an independent brute-force Python model (every height of a cell,
# the full offset search and the scoring) on planted cases.
add_executable(ruv_sim_probe_dump ${CMAKE_CURRENT_LIST_DIR}/probe_oracle_dump.cpp)
target_link_libraries(ruv_sim_probe_dump PRIVATE ruv_sim ruv_test_support)
add_test(NAME SimVn2ProbeOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/probe_oracle.py $<TARGET_FILE:ruv_sim_probe_dump>)
set_tests_properties(SimVn2ProbeOracle PROPERTIES TIMEOUT 600)

# The ground-probe solver against an independent brute-force Python model (every height of a cell,
# the full offset search and the scoring) on planted cases.
ruv_sim_dump(ruv_sim_probe_dump ${CMAKE_CURRENT_LIST_DIR}/probe_oracle_dump.cpp)
add_test(NAME SimVn2ProbeOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/probe_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_probe_dump)
set_tests_properties(SimVn2ProbeOracle PROPERTIES TIMEOUT 600)

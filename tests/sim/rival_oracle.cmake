# The rival rules' arithmetic (cone, hate drift, hate test, poverty latch, castle scout, turn step)
# against an independent Python model, with the switches that change them unset and set; the
# second case swaps in a wrong scout rule (12288 accepted) and must fail, printing the mismatch.
ruv_sim_dump(ruv_sim_rival_oracle_dump ${CMAKE_CURRENT_LIST_DIR}/rival_oracle_dump.cpp)
add_test(NAME SimRivalOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/rival_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_rival_oracle_dump)
add_test(NAME SimRivalOracleCatchesScoutRule
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/rival_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_rival_oracle_dump --break-rule)
set_tests_properties(SimRivalOracleCatchesScoutRule PROPERTIES PASS_REGULAR_EXPRESSION "mismatch: SCOUT ")

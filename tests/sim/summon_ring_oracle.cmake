# The summon ring's node points against a Python model computed from the dumped sine and cosine
# tables; the second case runs the model with the shift replaced by a truncating division and must
# fail, printing the mismatch it found.
ruv_sim_dump(ruv_sim_summon_ring_dump ${CMAKE_CURRENT_LIST_DIR}/summon_ring_oracle_dump.cpp)
add_test(NAME SimSummonRingOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/summon_ring_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_summon_ring_dump)
add_test(NAME SimSummonRingOracleCatchesTruncation
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/summon_ring_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_summon_ring_dump --truncate)
set_tests_properties(SimSummonRingOracleCatchesTruncation
                     PROPERTIES PASS_REGULAR_EXPRESSION "oracle: [1-9][0-9]* of [0-9]+ rings differ")

# Castle shape walk, paint calls, height stamp and castle painter against an independent Python
# model written from the rules; the second case runs the model with a deliberate off-by-one and
# must fail, printing the mismatch it found.
ruv_sim_dump(ruv_sim_castle_dump ${CMAKE_CURRENT_LIST_DIR}/castle_oracle_dump.cpp)
add_test(NAME SimCastleOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/castle_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_castle_dump)
add_test(NAME SimCastleOracleCatchesOffByOne
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/castle_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_castle_dump --off-by-one)
set_tests_properties(SimCastleOracleCatchesOffByOne PROPERTIES PASS_REGULAR_EXPRESSION "case [0-9]+ line [0-9]+:")

# Model 22 segment placement and model 27 head and neck placement against an independent Python
# model (sine and arctangent tables made from their definitions); the second case plants a wrong
# neck bend row in the model and must fail, printing the mismatch.
ruv_sim_dump(ruv_sim_multipart_dump ${CMAKE_CURRENT_LIST_DIR}/multipart_oracle_dump.cpp)
add_test(NAME SimMultipartOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/multipart_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_multipart_dump)
add_test(NAME SimMultipartOracleCatchesPlantedBend
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/multipart_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_multipart_dump --plant)
set_tests_properties(SimMultipartOracleCatchesPlantedBend PROPERTIES PASS_REGULAR_EXPRESSION "passed, [1-9][0-9]* failed")

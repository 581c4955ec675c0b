# The second game's castle painter heights and the growth check's refusal map (one locked cell
# planted per cell) against an independent Python model. The other two cases plant a fault in the
# model (floor division in the painter; the refused columns' second start on every row) and must
# fail, printing the mismatch it found.
ruv_sim_dump(ruv_sim_vn2_castle_dump ${CMAKE_CURRENT_LIST_DIR}/vn2_castle_oracle_dump.cpp)
add_test(NAME SimVn2CastleOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/vn2_castle_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_vn2_castle_dump)
add_test(NAME SimVn2CastleOracleCatchesFloorDivision
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/vn2_castle_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_vn2_castle_dump
                 --plant-floor)
add_test(NAME SimVn2CastleOracleCatchesColumnStart
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/vn2_castle_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_vn2_castle_dump
                 --plant-columns)
set_tests_properties(SimVn2CastleOracleCatchesFloorDivision PROPERTIES PASS_REGULAR_EXPRESSION "heights after tick [0-9]+ differ")
set_tests_properties(SimVn2CastleOracleCatchesColumnStart
                     PROPERTIES PASS_REGULAR_EXPRESSION "refusal map differs first at cell")

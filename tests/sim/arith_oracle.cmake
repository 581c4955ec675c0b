# The arithmetic tables and routines against an oracle computed in Python from their definitions.
ruv_sim_dump(ruv_sim_arith_dump ${CMAKE_CURRENT_LIST_DIR}/arith_oracle_dump.cpp)
add_test(NAME SimArithOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/arith_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_arith_dump)

# The arithmetic tables and routines against an oracle computed in Python from their definitions.
add_executable(ruv_sim_arith_dump ${CMAKE_CURRENT_LIST_DIR}/arith_oracle_dump.cpp)
target_link_libraries(ruv_sim_arith_dump PRIVATE ruv_sim)
add_test(NAME SimArithOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/arith_oracle.py $<TARGET_FILE:ruv_sim_arith_dump>)

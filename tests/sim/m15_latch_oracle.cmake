# The archer's residue latch update over random latches, pools and tick codes against a model
# written in Python from the rules (four carry word settings).
add_executable(ruv_sim_m15_latch_dump ${CMAKE_CURRENT_LIST_DIR}/m15_latch_oracle_dump.cpp)
target_link_libraries(ruv_sim_m15_latch_dump PRIVATE ruv_sim ruv_test_support)
add_test(NAME SimM15LatchOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/m15_latch_oracle.py $<TARGET_FILE:ruv_sim_m15_latch_dump>)

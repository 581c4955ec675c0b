# The archer's residue latch update over random latches, pools and tick codes against a model
# written in Python from the rules (four carry word settings).
ruv_sim_dump(ruv_sim_m15_latch_dump ${CMAKE_CURRENT_LIST_DIR}/m15_latch_oracle_dump.cpp)
add_test(NAME SimM15LatchOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/m15_latch_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_m15_latch_dump)

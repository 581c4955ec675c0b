# A guided shot's choice of target among random wizard-chain and creature candidates, and random
# turns, against a model written in Python from the targeting rules.
ruv_sim_dump(ruv_sim_target_search_dump ${CMAKE_CURRENT_LIST_DIR}/target_search_oracle_dump.cpp)
add_test(NAME SimTargetSearchOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/target_search_oracle.py
                 ${ruv_sim_dumps_dir}/ruv_sim_target_search_dump)

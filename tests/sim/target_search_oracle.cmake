# A guided shot's choice of target among random wizard-chain and creature candidates, and random
# turns, against a model written in Python from the targeting rules.
add_executable(ruv_sim_target_search_dump ${CMAKE_CURRENT_LIST_DIR}/target_search_oracle_dump.cpp)
target_link_libraries(ruv_sim_target_search_dump PRIVATE ruv_sim ruv_test_support)
add_test(NAME SimTargetSearchOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/target_search_oracle.py
                 $<TARGET_FILE:ruv_sim_target_search_dump>)

# Lava bombs thrown by volcanoes over flat, hilly and rough maps with lakes, step by step against a
# model written in Python from the bomb rules.
add_executable(ruv_sim_lava_bomb_dump ${CMAKE_CURRENT_LIST_DIR}/lava_bomb_oracle_dump.cpp)
target_link_libraries(ruv_sim_lava_bomb_dump PRIVATE ruv_sim ruv_test_support)
add_test(NAME SimLavaBombOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/lava_bomb_oracle.py $<TARGET_FILE:ruv_sim_lava_bomb_dump>)

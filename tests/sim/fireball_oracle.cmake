# A fireball through whole world ticks (flight, hit, blast, the creature's mail) against a model
# written in Python from the flight rules.
add_executable(ruv_sim_fireball_dump ${CMAKE_CURRENT_LIST_DIR}/fireball_oracle_dump.cpp)
target_link_libraries(ruv_sim_fireball_dump PRIVATE ruv_sim ruv_test_support)
add_test(NAME SimFireballOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/fireball_oracle.py $<TARGET_FILE:ruv_sim_fireball_dump>)

# The lightning bolt's walk and zig-zag trail against a model written in Python from the bolt rules.
add_executable(ruv_sim_bolt_trail_dump ${CMAKE_CURRENT_LIST_DIR}/bolt_trail_oracle_dump.cpp)
target_link_libraries(ruv_sim_bolt_trail_dump PRIVATE ruv_sim ruv_test_support)
add_test(NAME SimBoltTrailOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/bolt_trail_oracle.py $<TARGET_FILE:ruv_sim_bolt_trail_dump>)

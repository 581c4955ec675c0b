# The water ambusher's lead offset over random seat velocities and entity speeds and headings
# against a model written in Python from the rule.
add_executable(ruv_sim_m28_lead_dump ${CMAKE_CURRENT_LIST_DIR}/m28_lead_oracle_dump.cpp)
target_link_libraries(ruv_sim_m28_lead_dump PRIVATE ruv_sim ruv_test_support)
add_test(NAME SimM28LeadOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/m28_lead_oracle.py $<TARGET_FILE:ruv_sim_m28_lead_dump>)

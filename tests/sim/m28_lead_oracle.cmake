# The water ambusher's lead offset over random seat velocities and entity speeds and headings
# against a model written in Python from the rule.
ruv_sim_dump(ruv_sim_m28_lead_dump ${CMAKE_CURRENT_LIST_DIR}/m28_lead_oracle_dump.cpp)
add_test(NAME SimM28LeadOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/m28_lead_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_m28_lead_dump)

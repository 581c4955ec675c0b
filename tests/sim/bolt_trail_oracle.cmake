# The lightning bolt's walk and zig-zag trail against a model written in Python from the bolt rules.
ruv_sim_dump(ruv_sim_bolt_trail_dump ${CMAKE_CURRENT_LIST_DIR}/bolt_trail_oracle_dump.cpp)
add_test(NAME SimBoltTrailOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/bolt_trail_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_bolt_trail_dump)

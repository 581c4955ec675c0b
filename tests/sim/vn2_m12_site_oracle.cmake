# The model 12 builder's house shape and site against a model written in Python from its description.
ruv_sim_dump(ruv_sim_vn2_m12_site_dump ${CMAKE_CURRENT_LIST_DIR}/vn2_m12_site_oracle_dump.cpp)
add_test(NAME SimVn2M12SiteOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/vn2_m12_site_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_vn2_m12_site_dump)

# The first game's awake pass and creature target choice (scan_vn1_targets, seek_leader) over
# random pools and layouts, against an independent Python model written from the rules.
ruv_sim_dump(ruv_sim_mob_dump ${CMAKE_CURRENT_LIST_DIR}/mob_oracle_dump.cpp)
add_test(NAME SimMobOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/mob_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_mob_dump)

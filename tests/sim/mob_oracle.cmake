# The first game's awake pass and creature target choice (scan_vn1_targets, seek_leader) over
# random pools and layouts, against an independent Python model written from the rules.
add_executable(ruv_sim_mob_dump ${CMAKE_CURRENT_LIST_DIR}/mob_oracle_dump.cpp)
target_link_libraries(ruv_sim_mob_dump PRIVATE ruv_sim ruv_test_support)
add_test(NAME SimMobOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/mob_oracle.py $<TARGET_FILE:ruv_sim_mob_dump>)

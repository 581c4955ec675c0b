# The statistic shares, ratios and rating against an oracle computed in Python with exact fractions.
add_executable(ruv_sim_stats_shares_dump ${CMAKE_CURRENT_LIST_DIR}/stats_shares_dump.cpp)
target_link_libraries(ruv_sim_stats_shares_dump PRIVATE ruv_sim)
add_test(NAME SimStatsSharesOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/stats_shares_oracle.py $<TARGET_FILE:ruv_sim_stats_shares_dump>)

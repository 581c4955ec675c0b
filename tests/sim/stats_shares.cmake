# The statistic shares, ratios and rating against an oracle computed in Python with exact fractions.
ruv_sim_dump(ruv_sim_stats_shares_dump ${CMAKE_CURRENT_LIST_DIR}/stats_shares_dump.cpp)
add_test(NAME SimStatsSharesOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/stats_shares_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_stats_shares_dump)

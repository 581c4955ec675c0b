# The seat statistics view against a model written in Python from its description.
ruv_sim_dump(ruv_sim_seat_stats_dump ${CMAKE_CURRENT_LIST_DIR}/seat_stats_dump.cpp)
add_test(NAME SimSeatStatsModel
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/seat_stats_model.py ${ruv_sim_dumps_dir}/ruv_sim_seat_stats_dump)

# The seat statistics view against a model written in Python from its description.
add_executable(ruv_sim_seat_stats_dump ${CMAKE_CURRENT_LIST_DIR}/seat_stats_dump.cpp)
target_link_libraries(ruv_sim_seat_stats_dump PRIVATE ruv_sim)
add_test(NAME SimSeatStatsModel
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/seat_stats_model.py $<TARGET_FILE:ruv_sim_seat_stats_dump>)

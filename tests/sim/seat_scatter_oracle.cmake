# The death scatter of a seat that keeps its spells and the duel tether term, against an
# independent Python model over random words, token counts and tethers.
add_executable(ruv_sim_seat_scatter_dump ${CMAKE_CURRENT_LIST_DIR}/seat_scatter_oracle_dump.cpp)
target_link_libraries(ruv_sim_seat_scatter_dump PRIVATE ruv_sim ruv_test_support)
add_test(NAME SimSeatScatterOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/seat_scatter_oracle.py $<TARGET_FILE:ruv_sim_seat_scatter_dump> 10 200)

# The death scatter of a seat that keeps its spells and the duel tether term, against an
# independent Python model over random words, token counts and tethers.
ruv_sim_dump(ruv_sim_seat_scatter_dump ${CMAKE_CURRENT_LIST_DIR}/seat_scatter_oracle_dump.cpp)
add_test(NAME SimSeatScatterOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/seat_scatter_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_seat_scatter_dump 10 200)

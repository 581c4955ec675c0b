# The doomsday pyramid's salvo choice against an independent Python model over many random words.
ruv_sim_dump(ruv_sim_salvo_dump ${CMAKE_CURRENT_LIST_DIR}/salvo_model_dump.cpp)
add_test(NAME SimVn2SalvoModel
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/salvo_model.py ${ruv_sim_dumps_dir}/ruv_sim_salvo_dump)

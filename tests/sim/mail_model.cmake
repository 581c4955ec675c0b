# Mail posting and the seat drain against an independent Python model, on random sequences.
ruv_sim_dump(ruv_sim_mail_dump ${CMAKE_CURRENT_LIST_DIR}/mail_model_dump.cpp)
add_test(NAME SimMailModel
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/mail_model.py ${ruv_sim_dumps_dir}/ruv_sim_mail_dump 60 500)

# Mail posting and the seat drain against an independent Python model, on random sequences.
add_executable(ruv_sim_mail_dump ${CMAKE_CURRENT_LIST_DIR}/mail_model_dump.cpp)
target_link_libraries(ruv_sim_mail_dump PRIVATE ruv_sim ruv_test_support)
add_test(NAME SimMailModel
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/mail_model.py $<TARGET_FILE:ruv_sim_mail_dump> 60 500)

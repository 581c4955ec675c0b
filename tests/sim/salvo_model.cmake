# The doomsday pyramid's salvo choice against an independent Python model over many random words.
add_executable(ruv_sim_salvo_dump ${CMAKE_CURRENT_LIST_DIR}/salvo_model_dump.cpp)
target_link_libraries(ruv_sim_salvo_dump PRIVATE ruv_sim ruv_test_support)
add_test(NAME SimVn2SalvoModel
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/salvo_model.py $<TARGET_FILE:ruv_sim_salvo_dump>)

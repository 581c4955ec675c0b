# The stolen spell token's arc and homing steps against a model written in Python from their
# description.
add_executable(ruv_sim_stolen_token_dump ${CMAKE_CURRENT_LIST_DIR}/stolen_token_dump.cpp)
target_link_libraries(ruv_sim_stolen_token_dump PRIVATE ruv_sim ruv_test_support)
add_test(NAME SimStolenTokenModel
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/stolen_token_model.py $<TARGET_FILE:ruv_sim_stolen_token_dump>)

# The stolen spell token's arc and homing steps against a model written in Python from their
# description.
ruv_sim_dump(ruv_sim_stolen_token_dump ${CMAKE_CURRENT_LIST_DIR}/stolen_token_dump.cpp)
add_test(NAME SimStolenTokenModel
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/stolen_token_model.py ${ruv_sim_dumps_dir}/ruv_sim_stolen_token_dump)

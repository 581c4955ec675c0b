# First-game spell shots: launch point and destination stamp against an independent Python model
# over random poses and hands.
add_executable(ruv_sim_spell_cast_dump ${CMAKE_CURRENT_LIST_DIR}/spell_cast_oracle_dump.cpp)
target_link_libraries(ruv_sim_spell_cast_dump PRIVATE ruv_sim ruv_test_support)
add_test(NAME SimSpellCastOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/spell_cast_oracle.py $<TARGET_FILE:ruv_sim_spell_cast_dump> 10 150)

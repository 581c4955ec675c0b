# Second-game spell prices and levels from experience against an independent Python model over
# random spell tables, castles and experience.
add_executable(ruv_sim_vn2_spell_levels_dump ${CMAKE_CURRENT_LIST_DIR}/vn2_spell_levels_oracle_dump.cpp)
target_link_libraries(ruv_sim_vn2_spell_levels_dump PRIVATE ruv_sim ruv_test_support)
add_test(NAME SimVn2SpellLevelsOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/vn2_spell_levels_oracle.py
                 $<TARGET_FILE:ruv_sim_vn2_spell_levels_dump> 10 300)

# Second-game spell prices and levels from experience against an independent Python model over
# random spell tables, castles and experience.
ruv_sim_dump(ruv_sim_vn2_spell_levels_dump ${CMAKE_CURRENT_LIST_DIR}/vn2_spell_levels_oracle_dump.cpp)
add_test(NAME SimVn2SpellLevelsOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/vn2_spell_levels_oracle.py
                 ${ruv_sim_dumps_dir}/ruv_sim_vn2_spell_levels_dump 10 300)

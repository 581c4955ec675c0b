# First-game spell shots: launch point and destination stamp against an independent Python model
# over random poses and hands.
ruv_sim_dump(ruv_sim_spell_cast_dump ${CMAKE_CURRENT_LIST_DIR}/spell_cast_oracle_dump.cpp)
add_test(NAME SimSpellCastOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/spell_cast_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_spell_cast_dump 10 150)

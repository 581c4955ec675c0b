# The soak levels (tests/support/soak_levels.hpp) through soak_check.py: per level two plain
# 10,000-tick runs in two processes and one carried through snapshots at ticks 1, 2,500 and 7,777
# must print the same session-hash trail, the one committed in soak_trails.txt.
foreach(level vn1 vn1uf vn2-day vn2-night vn2-cave)
  add_test(NAME SimSoak.${level}
           COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/soak_check.py $<TARGET_FILE:ruv_sim_soak> ${level})
  set_tests_properties(SimSoak.${level} PROPERTIES TIMEOUT 1500)
endforeach()

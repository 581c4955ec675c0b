# The program's screens drawn offscreen over baked trees made at test time, one PNG per shot (kept
# under the build tree's screens/ folder), read back against the baked art by python3 and PIL.
add_executable(play_screens ${CMAKE_CURRENT_LIST_DIR}/play_screens.cpp)
target_link_libraries(play_screens PRIVATE ruv_app ruv_test_support)
foreach(script menu menurows vn2menu lobby map ingame overhead movies launcher)
  string(SUBSTRING ${script} 0 1 head)
  string(SUBSTRING ${script} 1 -1 tail)
  string(TOUPPER ${head} head)
  add_test(NAME AppScreens${head}${tail}
           COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/play_screens_check.py $<TARGET_FILE:play_screens> ${script}
                   ${CMAKE_CURRENT_BINARY_DIR}/screens/${script})
  set_tests_properties(AppScreens${head}${tail} PROPERTIES TIMEOUT 300)
endforeach()

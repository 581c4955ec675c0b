# The game program's start-up with --replay, --record and --replay-check, without a display, over a
# baked tree written at test time.
add_test(NAME AppVivivideTakes
  COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/vivivide_takes.py $<TARGET_FILE:vivivide>
          $<TARGET_FILE:ruv_app_play_tree_fixture>)
set_tests_properties(AppVivivideTakes PROPERTIES TIMEOUT 600
                     ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp")

# The headless replay check over port takes and synthetic captures of the original games.
add_test(NAME AppVivivideReplayCheck
  COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/replay_check.py $<TARGET_FILE:vivivide>
          $<TARGET_FILE:ruv_app_play_tree_fixture> ${PROJECT_SOURCE_DIR}/tests/formats/capture_oracle.py)
set_tests_properties(AppVivivideReplayCheck PROPERTIES TIMEOUT 600
                     ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp")

# The switch dispatch trace under RUV_DIS_TRACE (DISABLED_SimSwitchChild.DispatchTrace): the firing
# line with its row count, then one line per row fired.
add_test(NAME SimDispatchTrace
         COMMAND $<TARGET_FILE:ruv_sim_tests> --gtest_filter=DISABLED_SimSwitchChild.DispatchTrace
                 --gtest_also_run_disabled_tests)
set_tests_properties(SimDispatchTrace PROPERTIES ENVIRONMENT "RUV_DIS_TRACE=0"
  PASS_REGULAR_EXPRESSION "\\[dis-fire t=0 fire=9 one_shot=1 rows=2\\][\r\n]+\\[dis t=0 fire=9 one_shot=1\\] row 2 class 10 model 3 at \\(4,5\\) tag 6[\r\n]+\\[dis t=0 fire=9 one_shot=1\\] row 7 class 5 model 1 at \\(8,8\\) tag 0[\r\n]")
add_test(NAME SimDispatchTraceOff
         COMMAND $<TARGET_FILE:ruv_sim_tests> --gtest_filter=DISABLED_SimSwitchChild.DispatchTrace
                 --gtest_also_run_disabled_tests)
set_tests_properties(SimDispatchTraceOff PROPERTIES PASS_REGULAR_EXPRESSION "dispatch trace child done"
  FAIL_REGULAR_EXPRESSION "\\[dis")

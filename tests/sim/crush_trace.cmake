# The CRUSH line of the crush verdict (DISABLED_SimVn2CastleChild.CrushTrace): inside the colon
# window one line with the cell's things, their life before the crush and their verdict; tick 10
# lies outside it. A dash window is no window at all.
add_test(NAME SimVn2CrushTrace
         COMMAND $<TARGET_FILE:ruv_sim_tests> --gtest_filter=DISABLED_SimVn2CastleChild.CrushTrace
                 --gtest_also_run_disabled_tests)
set_tests_properties(SimVn2CrushTrace PROPERTIES ENVIRONMENT "RUV_CRUSH_TRACE=5:9"
  PASS_REGULAR_EXPRESSION "CRUSH t=7 tile=\\(40,50\\) owner=900 chain=\\[5\\(10,39\\)id5 life0 ignored; 4\\(2,1\\)id4 life0 SOFT-KILL; 3\\(5,4\\)id31 life100 PURGED; 2\\(5,22\\)id2 life100 spared-protected; 1\\(5,4\\)id900 life100 spared-owner; \\][\r\n]"
  FAIL_REGULAR_EXPRESSION "CRUSH t=10")
add_test(NAME SimVn2CrushTraceDashWindowIsOff
         COMMAND $<TARGET_FILE:ruv_sim_tests> --gtest_filter=DISABLED_SimVn2CastleChild.CrushTrace
                 --gtest_also_run_disabled_tests)
set_tests_properties(SimVn2CrushTraceDashWindowIsOff PROPERTIES ENVIRONMENT "RUV_CRUSH_TRACE=5-9"
                     FAIL_REGULAR_EXPRESSION "CRUSH")

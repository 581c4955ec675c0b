# The arrow constructor's DIG4 line (DISABLED_SimVn2ProjChild.ArrowTrace): any value, the empty
# one too, switches it on; without the variable nothing is printed.
add_test(NAME SimVn2ArrowTrace
         COMMAND $<TARGET_FILE:ruv_sim_tests> --gtest_filter=DISABLED_SimVn2ProjChild.ArrowTrace
                 --gtest_also_run_disabled_tests)
set_tests_properties(SimVn2ArrowTrace PROPERTIES ENVIRONMENT "RUV_ARROW_VOLLEY_TRACE="
                     PASS_REGULAR_EXPRESSION "DIG4 arrow slot=2 at \\(3000,65000,-5\\)[\r\n]")
add_test(NAME SimVn2ArrowTraceQuiet
         COMMAND $<TARGET_FILE:ruv_sim_tests> --gtest_filter=DISABLED_SimVn2ProjChild.ArrowTrace
                 --gtest_also_run_disabled_tests)
set_tests_properties(SimVn2ArrowTraceQuiet PROPERTIES FAIL_REGULAR_EXPRESSION "DIG4")

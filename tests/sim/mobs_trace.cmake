# The "[wanted]" line of a townsfolk hit under RUV_MAIL_TRACE (DISABLED_SimMobsTickChild.WantedTrace).
add_test(NAME SimMobsTickWantedTrace
         COMMAND $<TARGET_FILE:ruv_sim_tests> --gtest_filter=DISABLED_SimMobsTickChild.WantedTrace
                 --gtest_also_run_disabled_tests)
set_tests_properties(SimMobsTickWantedTrace PROPERTIES ENVIRONMENT "RUV_MAIL_TRACE=0:5"
                     PASS_REGULAR_EXPRESSION "\\[wanted\\] t=0 id=1234 from [^ ]*mobs_tick\\.cpp:[0-9]+:[0-9]+")
add_test(NAME SimMobsTickWantedQuiet
         COMMAND $<TARGET_FILE:ruv_sim_tests> --gtest_filter=DISABLED_SimMobsTickChild.WantedTrace
                 --gtest_also_run_disabled_tests)
set_tests_properties(SimMobsTickWantedQuiet PROPERTIES FAIL_REGULAR_EXPRESSION "\\[wanted\\]")

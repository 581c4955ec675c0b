# The movement trace of second-game flight, switched on by RUV_VN2_MOVE_TRACE, on standard output.
add_test(NAME SimFlightMoveTrace
         COMMAND $<TARGET_FILE:ruv_sim_tests> --gtest_filter=DISABLED_SimFlightTrace.Controls
                 --gtest_also_run_disabled_tests)
set_tests_properties(SimFlightMoveTrace PROPERTIES
  ENVIRONMENT "RUV_VN2_MOVE_TRACE=1"
  PASS_REGULAR_EXPRESSION "  fwd yaw=0 eff=0 fwd=48 -> \\(5000, 5952, 900\\)[\r\n]+  strafe sf=16 -> \\(5016, 5952, 900\\)[\r\n]+  pre-gate cand=\\(5016, 5952, 900\\) knock=None leash=None[\r\n]+  gate -> pass=Some\\(\\(\\(5016, 5952, 900\\), 0\\)\\) wet=false zero=false")

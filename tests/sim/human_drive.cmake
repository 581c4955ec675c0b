# The vaskel probe line of the seat drive, from a child test that drives a seat over trace ticks
# 8..11: a window prints its ticks only, a value without "-" prints nothing.
add_test(NAME SimVaskelProbeTrace
         COMMAND $<TARGET_FILE:ruv_sim_tests> --gtest_filter=DISABLED_SimHumanDriveChild.VaskelProbe
                 --gtest_also_run_disabled_tests)
set_tests_properties(SimVaskelProbeTrace PROPERTIES
  ENVIRONMENT "RUV_VASKEL_PROBE= 9 - +10;RUV_PROBE_CELLS=90,90"
  PASS_REGULAR_EXPRESSION "VASKEL t=9 pre 23168,23[0-9]+,1000 g=128 floor=256 ceil=- \\| post 23168,23[0-9]+,[0-9]+ g=128 floor=256 ceil=- dz=-?[0-9]+  h\\(90,90\\)=4 ty=7\n[^\n]*VASKEL t=10 pre"
  FAIL_REGULAR_EXPRESSION "VASKEL t=(8|11)")
add_test(NAME SimVaskelProbeOff
         COMMAND $<TARGET_FILE:ruv_sim_tests> --gtest_filter=DISABLED_SimHumanDriveChild.VaskelProbe
                 --gtest_also_run_disabled_tests)
set_tests_properties(SimVaskelProbeOff PROPERTIES ENVIRONMENT "RUV_VASKEL_PROBE=10"
  PASS_REGULAR_EXPRESSION "PASSED" FAIL_REGULAR_EXPRESSION "VASKEL")

# The sound-request trace, switched on by RUV_SOUND_TRACE (set, even empty), on standard error: an
# entity with flags 0x88 is announced as a silent emitter and still queued.
add_test(NAME SimSoundTrace
         COMMAND $<TARGET_FILE:ruv_sim_tests> --gtest_filter=DISABLED_SimSoundChild.Trace
                 --gtest_also_run_disabled_tests)
set_tests_properties(SimSoundTrace PROPERTIES
  ENVIRONMENT "RUV_SOUND_TRACE="
  PASS_REGULAR_EXPRESSION "SNDREQ id=7 site=[^ ]*sound_test\\.cpp:[0-9]+:[0-9]+ emitter=\\(9,4\\) slot=1 flags=0x88 DROP:silent-emitter[\r\n]+SNDREQ id=3 site=[^ ]*sound_test\\.cpp:[0-9]+:[0-9]+ emitter=PLAYER[\r\n]+.*@@ queued=2 traced=1")

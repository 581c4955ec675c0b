# The mail trace lines under RUV_MAIL_TRACE: posts to the seat at trace ticks 9, 10, 20 and 21, a
# merge and a drain at tick 15 (DISABLED_SimMailChild.Trace).
function(ruv_mail_trace_test name value pass fail)
  add_test(NAME ${name}
           COMMAND $<TARGET_FILE:ruv_sim_tests> --gtest_filter=DISABLED_SimMailChild.Trace
                   --gtest_also_run_disabled_tests)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "RUV_MAIL_TRACE=${value}"
                       PASS_REGULAR_EXPRESSION "${pass}" FAIL_REGULAR_EXPRESSION "${fail}")
endfunction()
set(ruv_mail_inside "\\[mail\\] t=10 AREA->player amt=1 src=7[\r\n]+\\[mail\\] t=20 AREA->player amt=1 src=7[\r\n]+\\[mail\\] t=15 SINGLE->player amt=-2 src=2[\r\n]+\\[mail\\] t=15 DRAIN amt=4294967294 src=2 src_class=5")
ruv_mail_trace_test(SimMailTraceRange "10:20" "${ruv_mail_inside}" "t=9 |t=21 ")
ruv_mail_trace_test(SimMailTraceBadStart "x:20"
  "\\[mail\\] t=9 AREA->player amt=1 src=7[\r\n]+\\[mail\\] t=10 .*t=21 AREA->player amt=1 src=7" "error: no such")
ruv_mail_trace_test(SimMailTraceReversed "20:10" "mail trace child done" "\\[mail\\]")
ruv_mail_trace_test(SimMailTraceEmpty "" "mail trace child done" "\\[mail\\]")

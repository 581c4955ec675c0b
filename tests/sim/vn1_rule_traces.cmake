# Trace lines of the first game's area mail, Create Castle token and rival rebound roll, each from
# a child test run with its trace variables.
function(ruv_vn1_rule_trace name test env pass)
  add_test(NAME ${name}
           COMMAND $<TARGET_FILE:ruv_sim_tests> --gtest_filter=${test} --gtest_also_run_disabled_tests)
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${env}" PASS_REGULAR_EXPRESSION "${pass}")
endfunction()
# Poster 1 (a blast, class 10 model 0) with f26 4 and box 200; castle 2 of another owner; receiver
# 3 watched by RUV_MAIL_SLOT; seat 0 under the poster.
ruv_vn1_rule_trace(SimAreaTraceCastle DISABLED_SimAreaMailChild.Traces "RUV_AREA_TRACE=1"
  "\\[area\\] poster 1 \\(10,0\\) at \\(2688,2688,0\\) f26=4 f80=200 f84=200 amt=125 -> castle 2")
ruv_vn1_rule_trace(SimAreaTraceMailSlot DISABLED_SimAreaMailChild.Traces "RUV_MAIL_TRACE=0:10;RUV_MAIL_SLOT=3"
  "\\[mail\\] t=0 AREA poster 1 \\(10,0\\) act=0 at \\(2688,2688,0\\) ch=0 amt=125 src=900")
ruv_vn1_rule_trace(SimAreaTracePlayerPost DISABLED_SimAreaMailChild.Traces "RUV_MAIL_TRACE=0:10"
  "\\[mail\\] t=0 \\^player-post from slot 1 \\(10,0\\) at \\(2688,2688,0\\) f80=200 f84=200 f78=0 ctx=\\(2688,2688,0\\) amt=125 <- [^\n]*area_mail_test\\.cpp:[0-9]+:[0-9]+")
ruv_vn1_rule_trace(SimCastleTokenPinTrace DISABLED_SimVn1SpellTokensChild.PinTrace "RUV_CASTLE_PIN_TRACE="
  "\\[pin\\] t=0 manif [0-9]+ tick: f26=101 count=101 gate=1")
ruv_vn1_rule_trace(SimRivalCrtTrace DISABLED_SimWizardManaChild.CrtTrace "RUV_VN1_CRT_TRACE=1"
  "\\[crt\\] t=0 ri=0 ent=[0-9]+ acc=128 roll=[0-9]+ pass=[01]")
# A homing castle ball (slot 2) that meets its target castle (slot 1) on its first tick.
ruv_vn1_rule_trace(SimCastleBallPinDone DISABLED_SimVn1CastleBallChild.PinTrace "RUV_CASTLE_PIN_TRACE="
  "\\[pin\\] t=0 homing ball 2 done: own=700 f68=10 f69=43 at \\(10540,15488,128\\) life=21")
ruv_vn1_rule_trace(SimCastleBallPinMorph DISABLED_SimVn1CastleBallChild.PinTrace "RUV_CASTLE_PIN_TRACE="
  "\\[pin\\] t=0 homing ball 2: morph spawned=true")

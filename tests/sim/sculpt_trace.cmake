# The sculpt trace under RUV_SCULPT_TRACE (DISABLED_SimWorldBuildChild.SculptTrace): the level row,
# then the entity hidden by the sweep because its state has no sweep step (the volcano row, with the
# child's table lacking the volcano step).
add_test(NAME SimSculptTrace
         COMMAND $<TARGET_FILE:ruv_sim_tests> --gtest_filter=DISABLED_SimWorldBuildChild.SculptTrace
                 --gtest_also_run_disabled_tests)
set_tests_properties(SimSculptTrace PROPERTIES ENVIRONMENT "RUV_SCULPT_TRACE=1"
  PASS_REGULAR_EXPRESSION "SCULPT thing slot=1 \\(10,9\\) x=30 y=40 dis=65535 swi_sz=0 swi_id=0 parent=0 child=0 par3=0[\r\n]+SCULPT reap-unrun \\(10,9\\) action=9[\r\n]")

# The footprint stamp's line: row, extent, the pairs with a height and with a type, the site's cell.
add_test(NAME SimVn2StampSculptTrace
         COMMAND $<TARGET_FILE:ruv_sim_tests> --gtest_filter=SimVn2BuildSitesChild.DISABLED_StampTrace
                 --gtest_also_run_disabled_tests)
set_tests_properties(SimVn2StampSculptTrace PROPERTIES ENVIRONMENT "RUV_SCULPT_TRACE=1"
  PASS_REGULAR_EXPRESSION "SCULPT castle-row-stamp row=0 w=4 h=2 pads=7 codes=7 at \\(40,50\\)[\r\n]")

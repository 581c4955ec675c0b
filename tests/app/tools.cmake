# The game program's headless tools (--map, --screenshot, --flock-probe) over a baked tree written
# at test time, offscreen; the film frames of a replay in a window under a virtual X server.
add_test(NAME AppVivivideTools
  COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/vivivide_tools.py $<TARGET_FILE:vivivide>
          $<TARGET_FILE:ruv_app_play_tree_fixture>)
set_tests_properties(AppVivivideTools PROPERTIES TIMEOUT 900
                     ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp")
# --anim-turn in a screenshot, --probe-dis and --probe-strip in the flocking probe.
add_test(NAME AppVivivideTools.options
  COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/vivivide_tools.py $<TARGET_FILE:vivivide>
          $<TARGET_FILE:ruv_app_play_tree_fixture> options)
set_tests_properties(AppVivivideTools.options PROPERTIES TIMEOUT 300
                     ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp")
# A campaign's save slot photographed headless: its level starts with the spells the campaign carries.
add_test(NAME AppVivivideTools.campaign
  COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/vivivide_tools.py $<TARGET_FILE:vivivide>
          $<TARGET_FILE:ruv_app_play_tree_fixture> campaign)
set_tests_properties(AppVivivideTools.campaign PROPERTIES TIMEOUT 300
                     ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp")
# With "firstperson", --firstperson after --thirdperson: a replay filmed through the eye again.
foreach(case film firstperson)
  if(case STREQUAL "film")
    set(name AppVivivideFilm)
  else()
    set(name AppVivivideFilm.${case})
  endif()
  ruv_window_test(${name} TIMEOUT 300
                  COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/vivivide_tools.py $<TARGET_FILE:vivivide>
                          $<TARGET_FILE:ruv_app_play_tree_fixture> ${case})
endforeach()

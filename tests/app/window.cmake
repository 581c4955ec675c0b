# The game program in a window under a virtual X server, driven with xdotool and photographed with
# ImageMagick: one ctest entry per case, one window at a time.
add_executable(ruv_app_play_tree_fixture ${CMAKE_CURRENT_LIST_DIR}/play_tree_fixture.cpp)
target_link_libraries(ruv_app_play_tree_fixture PRIVATE ruv_test_support ruv_app)
find_program(RUV_XVFB_RUN xvfb-run)
find_program(RUV_XDOTOOL xdotool)
find_program(RUV_IMPORT import)
if(RUV_XVFB_RUN AND RUV_XDOTOOL AND RUV_IMPORT)
  foreach(case windowed fullscreen record signals killed)
    add_test(NAME AppVivivideWindow.${case}
             COMMAND ${RUV_XVFB_RUN} -a -s "-screen 0 1280x1024x24" ${RUV_PYTHON3}
                     ${CMAKE_CURRENT_LIST_DIR}/vivivide_window.py $<TARGET_FILE:vivivide>
                     $<TARGET_FILE:ruv_app_play_tree_fixture> ${case})
    set_tests_properties(AppVivivideWindow.${case} PROPERTIES TIMEOUT 300 RESOURCE_LOCK window
                         ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp")
  endforeach()
endif()
if(RUV_XVFB_RUN AND RUV_XDOTOOL AND RUV_IMPORT)
  # A campaign saved from the in-game menu, the program ended and started again, the save loaded.
  add_test(NAME AppVivivideWindow.save
           COMMAND ${RUV_XVFB_RUN} -a -s "-screen 0 1280x1024x24" ${RUV_PYTHON3}
                   ${CMAKE_CURRENT_LIST_DIR}/save_window.py $<TARGET_FILE:vivivide>
                   $<TARGET_FILE:ruv_app_play_tree_fixture>)
  set_tests_properties(AppVivivideWindow.save PROPERTIES TIMEOUT 300 RESOURCE_LOCK window
                       ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp")
endif()
if(RUV_XVFB_RUN AND RUV_XDOTOOL AND RUV_IMPORT)
  # "bake" and "clock" are the program's own first bake of a whole synthetic install, behind the
  # launcher's window; with "clock" the bake is held up until the status line's clock has moved.
  foreach(case start quit bake clock)
    if(case MATCHES "^(bake|clock)$")
      set(fixture ruv_import_whole_bake_tool)
      set(timeout 300)
    else()
      set(fixture ruv_app_play_tree_fixture)
      set(timeout 180)
    endif()
    add_test(NAME AppLauncherWindow.${case}
             COMMAND ${RUV_XVFB_RUN} -a -s "-screen 0 1280x1024x24" ${RUV_PYTHON3}
                     ${CMAKE_CURRENT_LIST_DIR}/launcher_window.py $<TARGET_FILE:vivivide>
                     $<TARGET_FILE:${fixture}> ${case})
    set_tests_properties(AppLauncherWindow.${case} PROPERTIES TIMEOUT ${timeout} RESOURCE_LOCK window
                         ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp")
  endforeach()
endif()
if(RUV_XVFB_RUN AND RUV_XDOTOOL AND RUV_IMPORT)
  add_test(NAME AppNetplayWindow
           COMMAND ${RUV_XVFB_RUN} -a -s "-screen 0 1280x1024x24" ${RUV_PYTHON3}
                   ${CMAKE_CURRENT_LIST_DIR}/netplay_window.py $<TARGET_FILE:vivivide>
                   $<TARGET_FILE:ruv_net_play_client>)
  set_tests_properties(AppNetplayWindow PROPERTIES TIMEOUT 180 RESOURCE_LOCK window
                       ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp")
  add_test(NAME AppNetplayWindow.host
           COMMAND ${RUV_XVFB_RUN} -a -s "-screen 0 1280x1024x24" ${RUV_PYTHON3}
                   ${CMAKE_CURRENT_LIST_DIR}/netplay_window.py $<TARGET_FILE:vivivide>
                   $<TARGET_FILE:ruv_net_play_client> host)
  set_tests_properties(AppNetplayWindow.host PROPERTIES TIMEOUT 180 RESOURCE_LOCK window
                       ENVIRONMENT "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp")
endif()

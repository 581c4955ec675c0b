# The game program in a window under a virtual X server, driven with xdotool and photographed with
# ImageMagick: one ctest entry per case, one window at a time (cmake/WindowTests.cmake).
add_executable(ruv_app_play_tree_fixture ${CMAKE_CURRENT_LIST_DIR}/play_tree_fixture.cpp)
target_link_libraries(ruv_app_play_tree_fixture PRIVATE ruv_test_support ruv_app)
foreach(case windowed fullscreen record signals killed)
  ruv_window_test(AppVivivideWindow.${case} TIMEOUT 300
                  COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/vivivide_window.py $<TARGET_FILE:vivivide>
                          $<TARGET_FILE:ruv_app_play_tree_fixture> ${case})
endforeach()
# A campaign saved from the in-game menu, the program ended and started again, the save loaded.
ruv_window_test(AppVivivideWindow.save TIMEOUT 300
                COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/save_window.py $<TARGET_FILE:vivivide>
                        $<TARGET_FILE:ruv_app_play_tree_fixture>)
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
  ruv_window_test(AppLauncherWindow.${case} TIMEOUT ${timeout}
                  COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/launcher_window.py $<TARGET_FILE:vivivide>
                          $<TARGET_FILE:${fixture}> ${case})
endforeach()
ruv_window_test(AppNetplayWindow TIMEOUT 180
                COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/netplay_window.py $<TARGET_FILE:vivivide>
                        $<TARGET_FILE:ruv_net_play_client>)
ruv_window_test(AppNetplayWindow.host TIMEOUT 180
                COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/netplay_window.py $<TARGET_FILE:vivivide>
                        $<TARGET_FILE:ruv_net_play_client> host)
# The vsync row of the live settings on a renderer that presents to a window (in a plain run it skips).
ruv_window_test(AppLiveSettingsWindow.TheVsyncRowReconfiguresTheWindowsSurface.UnderXvfb TIMEOUT 300
                ENVIRONMENT RUV_REQUIRE_DISPLAY=1
                COMMAND $<TARGET_FILE:ruv_app_tests>
                        --gtest_filter=AppLiveSettingsWindow.TheVsyncRowReconfiguresTheWindowsSurface)

# The windowed renderer's tests, run under a virtual X server (in a plain run they skip): one ctest
# entry per test case, one window at a time.
find_program(RUV_XVFB_RUN xvfb-run)
if(RUV_XVFB_RUN)
  file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/renderer_window_test.cpp window_cases
       REGEX "^TEST\\(Render(Renderer|Frame)Window, [A-Za-z0-9_]+\\)")
  foreach(line ${window_cases})
    string(REGEX REPLACE "^TEST\\(([A-Za-z0-9_]+), ([A-Za-z0-9_]+)\\).*" "\\1.\\2" case "${line}")
    add_test(NAME ${case}.UnderXvfb
             COMMAND ${RUV_XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                     $<TARGET_FILE:ruv_render_tests> --gtest_filter=${case})
    # A whole supersampled, multisampled frame is slow on llvmpipe under the sanitizers.
    set_tests_properties(${case}.UnderXvfb PROPERTIES TIMEOUT 300 RESOURCE_LOCK window
                         ENVIRONMENT "RUV_REQUIRE_DISPLAY=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp")
  endforeach()
endif()

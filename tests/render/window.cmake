# The windowed renderer's tests, run under a virtual X server (in a plain run they skip): one ctest
# entry per test case, one window at a time (cmake/WindowTests.cmake).
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/renderer_window_test.cpp window_cases
     REGEX "^TEST\\(Render(Renderer|Frame)Window, [A-Za-z0-9_]+\\)")
foreach(line ${window_cases})
  string(REGEX REPLACE "^TEST\\(([A-Za-z0-9_]+), ([A-Za-z0-9_]+)\\).*" "\\1.\\2" case "${line}")
  # A whole supersampled, multisampled frame is slow on llvmpipe under the sanitizers.
  ruv_window_test(${case}.UnderXvfb TIMEOUT 300 ENVIRONMENT RUV_REQUIRE_DISPLAY=1
                  COMMAND $<TARGET_FILE:ruv_render_tests> --gtest_filter=${case})
endforeach()

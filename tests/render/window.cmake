# The windowed renderer's tests, run under a virtual X server (in a plain run they skip).
find_program(RUV_XVFB_RUN xvfb-run)
if(RUV_XVFB_RUN)
  add_test(NAME RenderRendererWindow.UnderXvfb
           COMMAND ${RUV_XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                   $<TARGET_FILE:ruv_render_tests> --gtest_filter=RenderRendererWindow.*)
  set_tests_properties(RenderRendererWindow.UnderXvfb PROPERTIES ENVIRONMENT "RUV_REQUIRE_DISPLAY=1" TIMEOUT 120)
  # A whole supersampled, multisampled frame is slow on llvmpipe under the sanitizers.
  add_test(NAME RenderFrameWindow.UnderXvfb
           COMMAND ${RUV_XVFB_RUN} -a -s "-screen 0 1280x1024x24"
                   $<TARGET_FILE:ruv_render_tests> --gtest_filter=RenderFrameWindow.*)
  set_tests_properties(RenderFrameWindow.UnderXvfb PROPERTIES ENVIRONMENT "RUV_REQUIRE_DISPLAY=1" TIMEOUT 300)
endif()

# Tests that drive the programs' windows under a virtual X server: xvfb-run starts the server,
# xdotool types and clicks, ImageMagick's import photographs the screen. The test build needs all
# three (scripts/setup-deps.sh installs them) and stops at configure naming the one missing;
# -DRUV_WINDOW_TESTS=OFF builds without them, and ctest then lists those tests as not run.
option(RUV_WINDOW_TESTS "Run the window tests under a virtual X server (needs xvfb-run, xdotool, import)" ON)
find_program(RUV_XVFB_RUN xvfb-run)
find_program(RUV_XDOTOOL xdotool)
find_program(RUV_IMPORT import)
if(RUV_WINDOW_TESTS)
  set(missing "")
  foreach(tool xvfb-run:RUV_XVFB_RUN xdotool:RUV_XDOTOOL import:RUV_IMPORT)
    string(REPLACE ":" ";" tool "${tool}")
    list(GET tool 0 program)
    list(GET tool 1 variable)
    if(NOT ${variable})
      list(APPEND missing ${program})
    endif()
  endforeach()
  if(missing)
    list(JOIN missing ", " missing)
    message(FATAL_ERROR "error: the window tests need ${missing}, not found on PATH (scripts/setup-deps.sh "
                        "installs it); configure with -DRUV_WINDOW_TESTS=OFF to build without the window tests")
  endif()
else()
  message(NOTICE "note: RUV_WINDOW_TESTS is OFF: the window tests are listed but not run")
endif()

# ruv_window_test(NAME COMMAND program args... TIMEOUT seconds [ENVIRONMENT NAME=value...]): a test
# whose program runs under a virtual X server, one window test at a time (through RUV_TEST_LAUNCHER,
# tests/CMakeLists.txt, when that is set).
function(ruv_window_test name)
  cmake_parse_arguments(PARSE_ARGV 1 window "" "TIMEOUT" "COMMAND;ENVIRONMENT")
  if(RUV_WINDOW_TESTS)
    add_test(NAME ${name} COMMAND ${RUV_TEST_LAUNCHER} ${RUV_XVFB_RUN} -a -s "-screen 0 1280x1024x24" ${window_COMMAND})
  else()
    add_test(NAME ${name} COMMAND ${window_COMMAND})
    set_tests_properties(${name} PROPERTIES DISABLED TRUE)
  endif()
  set(environment "LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/scripts/lsan.supp" ${window_ENVIRONMENT})
  set_tests_properties(${name} PROPERTIES TIMEOUT ${window_TIMEOUT} RESOURCE_LOCK window
                       ENVIRONMENT "${environment}")
endfunction()

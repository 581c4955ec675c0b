# Script mode (cmake -P): lists the suites of a GoogleTest program and writes a ctest file that adds one
# test per suite, named "<suite>.*" and running that suite's tests in one process. A process per test
# case spends more on starting the sanitized program than on most tests.
#   -D EXE=<program> -D OUT=<ctest file> -D WORKDIR=<working directory> -D TIMEOUT=<seconds>
#   [-D LAUNCHER=<command and arguments that run each test's command, split by "|">]
execute_process(COMMAND "${EXE}" --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "error: ${EXE} --gtest_list_tests failed (${status}): ${errors}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(launcher "")
if(LAUNCHER)
  string(REPLACE "|" ";" launcher_words "${LAUNCHER}")
  foreach(word IN LISTS launcher_words)
    string(APPEND launcher "[==[${word}]==] ")
  endforeach()
endif()
set(script "")
set(count 0)
foreach(line IN LISTS lines)
  # Suite lines start at the first column and end with "." (a typed suite adds "  # TypeParam = ...").
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite "${CMAKE_MATCH_1}")
    if(NOT suite MATCHES "^DISABLED_" AND NOT suite MATCHES "/DISABLED_")
      string(APPEND script
             "add_test([==[${suite}.*]==] ${launcher}[==[${EXE}]==] [==[--gtest_filter=${suite}.*]==])\n"
             "set_tests_properties([==[${suite}.*]==] PROPERTIES WORKING_DIRECTORY [==[${WORKDIR}]==] TIMEOUT ${TIMEOUT})\n")
      math(EXPR count "${count} + 1")
    endif()
  endif()
endforeach()
if(count EQUAL 0)
  message(FATAL_ERROR "error: ${EXE} lists no test suites")
endif()
file(WRITE "${OUT}" "${script}")

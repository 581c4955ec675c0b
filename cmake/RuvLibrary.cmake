# Unity builds: each library and test program compiles its sources in batches of a few files per
# translation unit, which spends the shared headers' parse once per batch instead of once per file.
# So a name at file scope (anonymous namespace or static) must be unique within its library or test
# program. -DRUV_UNITY=OFF builds file by file.
# Test files mostly keep their names in a namespace of their own, so test programs take larger
# batches.
option(RUV_UNITY "Compile each library and test program in batched translation units" ON)
set(RUV_UNITY_BATCH 8 CACHE STRING "Source files per unity translation unit")
set(RUV_TEST_UNITY_BATCH 16 CACHE STRING "Source files per unity translation unit of a test program")

# ruv_unity(TARGET [TESTS]): batched translation units, of the test programs' size with TESTS.
function(ruv_unity target)
  if(RUV_UNITY)
    set(batch ${RUV_UNITY_BATCH})
    if(ARGV1 STREQUAL "TESTS")
      set(batch ${RUV_TEST_UNITY_BATCH})
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  endif()
endfunction()

# ruv_library(NAME DIR): a static library of every .cpp below DIR (sources are globbed so that
# adding a module needs no edit here). Headers are included as "area/module.hpp" from src/.
function(ruv_library name)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    # An area with no module yet still has a library, so that its users link the same way.
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp "")
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  ruv_unity(${name})
endfunction()

# ruv_link(NAME deps...): the library's public dependencies.
function(ruv_link name)
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# Test programs are mostly long tables and assertion macros, which the optimiser spends far longer on
# than they take to run; the libraries under test keep the build's own flags.
option(RUV_TESTS_UNOPTIMISED "Compile the GoogleTest programs without optimisation" ON)

# ruv_gtest_suites(TARGET): one ctest test per GoogleTest suite of the program, listed after each build,
# each run through RUV_TEST_LAUNCHER (tests/CMakeLists.txt) when that is set.
function(ruv_gtest_suites target)
  cmake_parse_arguments(PARSE_ARGV 1 suites "" "TIMEOUT" "")
  if(NOT suites_TIMEOUT)
    set(suites_TIMEOUT 1200)
  endif()
  set(listed ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_include.cmake)
  string(JOIN "|" launcher ${RUV_TEST_LAUNCHER})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXE=$<TARGET_FILE:${target}> -D OUT=${listed}
            -D WORKDIR=${CMAKE_CURRENT_BINARY_DIR} -D TIMEOUT=${suites_TIMEOUT} "-DLAUNCHER=${launcher}"
            -P ${PROJECT_SOURCE_DIR}/cmake/ListGTestSuites.cmake
    BYPRODUCTS ${listed}
    VERBATIM)
  file(WRITE ${include_file}
       "if(EXISTS [==[${listed}]==])\n  include([==[${listed}]==])\nelse()\n"
       "  add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# ruv_test_area(AREA deps...): one GoogleTest executable per area from tests/AREA/*_test.cpp,
# plus any tests/AREA/*.cmake snippets (oracle scripts and other ctest cases).
function(ruv_test_area area)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cpp)
  # A subfolder with a CMakeLists.txt of its own builds its own test program.
  file(GLOB own_programs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*/CMakeLists.txt)
  foreach(own ${own_programs})
    get_filename_component(own_dir ${own} DIRECTORY)
    list(FILTER sources EXCLUDE REGEX "^${own_dir}/")
  endforeach()
  if(sources)
    add_executable(ruv_${area}_tests ${sources})
    target_link_libraries(ruv_${area}_tests PRIVATE ${ARGN} ruv_test_support GTest::gtest GTest::gmock GTest::gtest_main)
    target_compile_definitions(ruv_${area}_tests PRIVATE
      RUV_PYTHON3="${RUV_PYTHON3}"
      RUV_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
    ruv_unity(ruv_${area}_tests TESTS)
    if(RUV_TESTS_UNOPTIMISED)
      target_compile_options(ruv_${area}_tests PRIVATE -O0)
    endif()
    ruv_gtest_suites(ruv_${area}_tests)
  endif()
  file(GLOB snippets CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cmake)
  foreach(snippet ${snippets})
    include(${snippet})
  endforeach()
endfunction()

# ruv_use_test_support(TARGET file...): a benchmark or fuzz harness that makes its inputs with the
# tests' generators, tests/support/<file>. A build with tests links their library, which is built
# anyway; a build without compiles the files its programs name once, into a library of its own,
# ruv_test_generators (it stands on the whole application, as the generators may).
function(ruv_use_test_support target)
  if(TARGET ruv_test_support)
    target_link_libraries(${target} PRIVATE ruv_test_support)
  else()
    if(NOT TARGET ruv_test_generators)
      add_library(ruv_test_generators STATIC)
      target_include_directories(ruv_test_generators PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
      target_link_libraries(ruv_test_generators PUBLIC ruv_app GTest::gtest PkgConfig::LIBZIP PkgConfig::FREETYPE)
    endif()
    get_target_property(compiled ruv_test_generators SOURCES)
    list(TRANSFORM ARGN PREPEND ${PROJECT_SOURCE_DIR}/tests/support/)
    list(REMOVE_ITEM ARGN ${compiled})
    if(ARGN)
      target_sources(ruv_test_generators PRIVATE ${ARGN})
    endif()
    target_link_libraries(${target} PRIVATE ruv_test_generators)
  endif()
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
endfunction()

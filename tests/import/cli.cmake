# The ruv-import program run on synthetic original data, its output compared line for line,
# its baked tree checked with sha256sum -c.
add_executable(ruv_import_fixture ${CMAKE_CURRENT_SOURCE_DIR}/import_fixture.cpp)
target_link_libraries(ruv_import_fixture PRIVATE ruv_import ruv_test_support)
foreach(group usage archive level unpack scan output bake)
  add_test(NAME ImportCli_${group}
           COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/cli_check.py ${group}
                   $<TARGET_FILE:ruv-import> $<TARGET_FILE:ruv_import_fixture>)
endforeach()

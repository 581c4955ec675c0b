# The whole bake: ruv-import bake over a synthetic game-data tree of both games, checked with
# sha256sum -c, baked twice to identical trees, and every world and audio bundle read back.
add_executable(ruv_import_whole_bake_tool ${CMAKE_CURRENT_SOURCE_DIR}/whole_bake_tool.cpp)
target_link_libraries(ruv_import_whole_bake_tool PRIVATE ruv_formats ruv_test_support)
target_compile_definitions(ruv_import_whole_bake_tool PRIVATE RUV_PYTHON3="${RUV_PYTHON3}"
                           RUV_TEST_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}")
add_test(NAME ImportWholeBake
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/whole_bake_check.py $<TARGET_FILE:ruv-import>
                 $<TARGET_FILE:ruv_import_whole_bake_tool>)
set_tests_properties(ImportWholeBake PROPERTIES TIMEOUT 900)

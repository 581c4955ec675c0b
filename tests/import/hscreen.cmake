# The border stream and the language texts against a python3 model written from the format's
# description; the decoded screens, border and portraits written as PNG for a look.
add_executable(ruv_import_hscreen_dump ${CMAKE_CURRENT_SOURCE_DIR}/hscreen_dump.cpp)
target_link_libraries(ruv_import_hscreen_dump PRIVATE ruv_import ruv_test_support)
add_test(NAME ImportHscreenOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/hscreen_oracle.py $<TARGET_FILE:ruv_import_hscreen_dump>
                 ${CMAKE_CURRENT_BINARY_DIR}/hscreen_png)

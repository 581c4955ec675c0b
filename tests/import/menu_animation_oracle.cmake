# Menu movie remap, change mask and crop against a python3 + numpy model.
add_executable(ruv_import_menu_animation_dump ${CMAKE_CURRENT_SOURCE_DIR}/menu_animation_dump.cpp)
target_link_libraries(ruv_import_menu_animation_dump PRIVATE ruv_import)
target_include_directories(ruv_import_menu_animation_dump PRIVATE ${PROJECT_SOURCE_DIR}/tests)
add_test(NAME ImportMenuAnimationOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/menu_animation_oracle.py
                 $<TARGET_FILE:ruv_import_menu_animation_dump>)

# Independent check of the level-package writer by python3's zipfile and json modules and by
# unzip -Z.
add_executable(ruv_import_level_package_dump ${CMAKE_CURRENT_SOURCE_DIR}/level_package_dump.cpp)
target_link_libraries(ruv_import_level_package_dump PRIVATE ruv_import ruv_test_support)
add_test(NAME ImportLevelPackageOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/level_package_oracle.py
                 $<TARGET_FILE:ruv_import_level_package_dump>)

# TMAPS decoding and world sprite packing against a python3 decoder and shelf packer.
add_executable(ruv_import_tmaps_dump ${CMAKE_CURRENT_SOURCE_DIR}/tmaps_dump.cpp)
target_link_libraries(ruv_import_tmaps_dump PRIVATE ruv_import)
target_include_directories(ruv_import_tmaps_dump PRIVATE ${PROJECT_SOURCE_DIR}/tests)
add_test(NAME ImportTmapsOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/tmaps_oracle.py $<TARGET_FILE:ruv_import_tmaps_dump>)

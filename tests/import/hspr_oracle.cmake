# HSPR decoding and sprite atlas packing against a python3 decoder and shelf packer.
add_executable(ruv_import_hspr_pack_dump ${CMAKE_CURRENT_SOURCE_DIR}/hspr_pack_dump.cpp)
target_link_libraries(ruv_import_hspr_pack_dump PRIVATE ruv_import)
target_include_directories(ruv_import_hspr_pack_dump PRIVATE ${PROJECT_SOURCE_DIR}/tests)
add_test(NAME ImportHsprPackOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/hspr_oracle.py $<TARGET_FILE:ruv_import_hspr_pack_dump>)

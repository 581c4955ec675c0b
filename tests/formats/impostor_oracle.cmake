# Independent check of the impostor atlas packer by python3 + numpy.
add_executable(ruv_formats_impostor_pack_dump ${CMAKE_CURRENT_SOURCE_DIR}/impostor_pack_dump.cpp)
target_link_libraries(ruv_formats_impostor_pack_dump PRIVATE ruv_formats)
add_test(NAME FormatsImpostorPackOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/impostor_pack_oracle.py
                 $<TARGET_FILE:ruv_formats_impostor_pack_dump>)

# A synthetic audio bundle played through SDL's disk audio driver, the file checked by numpy.
add_executable(ruv_audio_disk_play ${CMAKE_CURRENT_SOURCE_DIR}/disk_play.cpp)
target_link_libraries(ruv_audio_disk_play PRIVATE ruv_audio ruv_test_support)
add_test(NAME AudioDiskOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/disk_oracle.py $<TARGET_FILE:ruv_audio_disk_play>)

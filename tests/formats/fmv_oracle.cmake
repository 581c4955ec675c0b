# FMV frame decoding against ffmpeg's FLIC decoder on the same frames behind a 128-byte FLC header.
add_executable(ruv_formats_fmv_dump ${CMAKE_CURRENT_SOURCE_DIR}/fmv_dump.cpp)
target_link_libraries(ruv_formats_fmv_dump PRIVATE ruv_formats)
target_include_directories(ruv_formats_fmv_dump PRIVATE ${PROJECT_SOURCE_DIR}/tests)
add_test(NAME FormatsFmvFfmpegOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/fmv_oracle.py $<TARGET_FILE:ruv_formats_fmv_dump>)

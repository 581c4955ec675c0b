# FM and SoundFont renders measured by numpy and the fluidsynth player; FLAC files checked by the flac tools.
add_test(NAME ImportMusicRenderOracle
  COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/music_render_oracle.py $<TARGET_FILE:ruv_import_tests>)

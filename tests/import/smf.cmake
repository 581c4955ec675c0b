# Standard MIDI Files read back by mido and compared with their songs; one played by fluidsynth.
add_test(NAME ImportSmfMido
  COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/smf_oracle.py $<TARGET_FILE:ruv_import_tests>)

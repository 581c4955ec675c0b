# CD-audio samples and sector measurements against sox-made signals and numpy.
add_test(NAME ImportRedbookSox
  COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/redbook_oracle.py $<TARGET_FILE:ruv_import_tests>)

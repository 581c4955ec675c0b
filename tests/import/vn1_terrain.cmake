# The first game's terrain generator against an independent model of it (python).
add_test(NAME ImportVn1TerrainModel
  COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/vn1_terrain_oracle.py $<TARGET_FILE:ruv_import_tests>)
set_tests_properties(ImportVn1TerrainModel PROPERTIES TIMEOUT 300)

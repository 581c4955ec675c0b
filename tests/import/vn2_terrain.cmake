# The terrain generator against an independent model of it (python).
add_test(NAME ImportVn2TerrainModel
  COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/vn2_terrain_oracle.py $<TARGET_FILE:ruv_import_tests>)
set_tests_properties(ImportVn2TerrainModel PROPERTIES TIMEOUT 300)

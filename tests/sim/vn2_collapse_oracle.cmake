# The height rule of a collapsing second-game building against a model written in Python from its
# description.
add_executable(ruv_sim_vn2_collapse_oracle_dump ${CMAKE_CURRENT_LIST_DIR}/vn2_collapse_oracle_dump.cpp)
target_link_libraries(ruv_sim_vn2_collapse_oracle_dump PRIVATE ruv_sim ruv_test_support)
add_test(NAME SimVn2CollapseOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/vn2_collapse_oracle.py $<TARGET_FILE:ruv_sim_vn2_collapse_oracle_dump>)

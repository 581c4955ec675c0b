# The cave drip's cell search against a model written in Python from its description.
add_executable(ruv_sim_cave_drip_dump ${CMAKE_CURRENT_LIST_DIR}/cave_drip_dump.cpp)
target_link_libraries(ruv_sim_cave_drip_dump PRIVATE ruv_sim)
add_test(NAME SimCaveDripModel
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/cave_drip_model.py $<TARGET_FILE:ruv_sim_cave_drip_dump>)

# The cave drip's cell search against a model written in Python from its description.
ruv_sim_dump(ruv_sim_cave_drip_dump ${CMAKE_CURRENT_LIST_DIR}/cave_drip_dump.cpp)
add_test(NAME SimCaveDripModel
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/cave_drip_model.py ${ruv_sim_dumps_dir}/ruv_sim_cave_drip_dump)

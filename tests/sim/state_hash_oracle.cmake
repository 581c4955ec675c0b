# The state hash's bytes recomputed by an independent FNV-1a in Python: the session hash, the World
# hash, world_state_hash and every digest row from the tapped bytes, the published vectors, the
# no-World row, the 36 empty sections and one entity's 151 bytes from its fields.
ruv_sim_dump(ruv_sim_state_hash_dump ${CMAKE_CURRENT_LIST_DIR}/state_hash_dump.cpp)
add_test(NAME SimStateHashOracle
         COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_LIST_DIR}/state_hash_oracle.py ${ruv_sim_dumps_dir}/ruv_sim_state_hash_dump
                 ${CMAKE_CURRENT_BINARY_DIR}/state_hash_oracle)

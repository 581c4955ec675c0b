# The simulation tests write a few pictures for a person to look at.
target_link_libraries(ruv_sim_tests PRIVATE PNG::PNG)

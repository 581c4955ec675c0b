# The render tests write the images they check as PNG files into the build tree.
target_link_libraries(ruv_render_tests PRIVATE PNG::PNG)

# The scripted play run through the App: two processes running one script print the same trail.
add_executable(play_driver ${CMAKE_CURRENT_LIST_DIR}/play_driver.cpp)
target_link_libraries(play_driver PRIVATE ruv_app ruv_test_support)
add_test(NAME AppPlayDriverTrail COMMAND ${RUV_PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/play_trail.py
         $<TARGET_FILE:play_driver>)
set_tests_properties(AppPlayDriverTrail PROPERTIES TIMEOUT 600)

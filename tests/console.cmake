add_executable(console_test ${CMAKE_CURRENT_LIST_DIR}/console_test.cpp)
target_link_libraries(console_test PRIVATE tolvo_console GTest::gtest_main)
gtest_discover_tests(console_test)

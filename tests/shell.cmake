add_executable(shell_test ${CMAKE_CURRENT_LIST_DIR}/shell_test.cpp)
target_link_libraries(shell_test PRIVATE tolvo_app GTest::gtest_main)
gtest_discover_tests(shell_test)

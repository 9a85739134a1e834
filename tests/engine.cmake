add_executable(engine_test ${CMAKE_CURRENT_LIST_DIR}/engine_test.cpp)
target_link_libraries(engine_test PRIVATE tolvo_engine GTest::gtest_main)
gtest_discover_tests(engine_test)

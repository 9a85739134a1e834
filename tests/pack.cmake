add_executable(pack_test ${CMAKE_CURRENT_LIST_DIR}/pack_test.cpp)
target_link_libraries(pack_test PRIVATE tolvo_pack GTest::gtest_main)
gtest_discover_tests(pack_test)

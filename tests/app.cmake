add_executable(app_test ${CMAKE_CURRENT_LIST_DIR}/app_test.cpp)
target_link_libraries(app_test PRIVATE tolvo_app GTest::gtest_main)
gtest_discover_tests(app_test)

add_executable(host_test ${CMAKE_CURRENT_LIST_DIR}/host_test.cpp)
target_link_libraries(host_test PRIVATE GTest::gtest_main)
target_compile_definitions(host_test PRIVATE TOLVO_BINARY="$<TARGET_FILE:tolvo>")
add_dependencies(host_test tolvo)
gtest_discover_tests(host_test)

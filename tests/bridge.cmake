# The class-method bridge, MyPlatform and its channel adapter.
add_executable(bridge_test ${CMAKE_CURRENT_LIST_DIR}/bridge_test.cpp)
target_link_libraries(bridge_test PRIVATE tolvo_engine GTest::gtest_main)
gtest_discover_tests(bridge_test)

add_executable(platform_bridge_test ${CMAKE_CURRENT_LIST_DIR}/platform_bridge_test.cpp)
target_link_libraries(platform_bridge_test PRIVATE tolvo_bridge_platform GTest::gtest_main)
gtest_discover_tests(platform_bridge_test)

add_executable(bridge_host_test ${CMAKE_CURRENT_LIST_DIR}/bridge_host_test.cpp)
target_link_libraries(bridge_host_test PRIVATE GTest::gtest_main)
target_compile_definitions(bridge_host_test PRIVATE TOLVO_BINARY="$<TARGET_FILE:tolvo>"
                                                    TOLVO_DEMO_GAME="${PROJECT_SOURCE_DIR}/examples/demo")
add_dependencies(bridge_host_test tolvo)
gtest_discover_tests(bridge_host_test)

add_executable(talking_data_log_test ${CMAKE_CURRENT_LIST_DIR}/talking_data_log_test.cpp)
target_link_libraries(talking_data_log_test PRIVATE tolvo_bridge_platform GTest::gtest_main)
gtest_discover_tests(talking_data_log_test)

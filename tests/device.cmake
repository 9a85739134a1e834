# The simulated device's services, and the scripts' way to them through MyPlatform and
# MyPlatformBase, against a real HTTP server on 127.0.0.1.
if(NOT TARGET PkgConfig::HTTPLIB)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()

add_executable(device_test ${CMAKE_CURRENT_LIST_DIR}/device_test.cpp)
target_link_libraries(device_test PRIVATE tolvo_device PkgConfig::HTTPLIB Threads::Threads GTest::gtest_main)
gtest_discover_tests(device_test)

add_executable(device_services_test ${CMAKE_CURRENT_LIST_DIR}/device_services_test.cpp)
target_link_libraries(device_services_test PRIVATE tolvo_bridge_platform PkgConfig::HTTPLIB Threads::Threads GTest::gtest_main)
gtest_discover_tests(device_services_test)

add_executable(device_host_test ${CMAKE_CURRENT_LIST_DIR}/device_host_test.cpp)
target_link_libraries(device_host_test PRIVATE GTest::gtest_main)
target_compile_definitions(device_host_test PRIVATE TOLVO_BINARY="$<TARGET_FILE:tolvo>")
add_dependencies(device_host_test tolvo)
gtest_discover_tests(device_host_test)

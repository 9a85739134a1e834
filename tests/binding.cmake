# The engine's script object support and the script class "cc.AssetsManager", in process.
add_executable(binding_test ${CMAKE_CURRENT_LIST_DIR}/binding_test.cpp)
target_link_libraries(binding_test PRIVATE tolvo_update GTest::gtest_main)
gtest_discover_tests(binding_test)

# Whole updates of the real host against a server on 127.0.0.1.
if(NOT TARGET PkgConfig::HTTPLIB)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
add_executable(update_e2e_test ${CMAKE_CURRENT_LIST_DIR}/update_e2e_test.cpp)
target_link_libraries(update_e2e_test PRIVATE PkgConfig::HTTPLIB PkgConfig::MINIZIP Threads::Threads GTest::gtest_main)
target_compile_definitions(update_e2e_test PRIVATE TOLVO_BINARY="$<TARGET_FILE:tolvo>"
  TOLVO_DEMO_SOURCES="${CMAKE_SOURCE_DIR}/examples/demo/src")
add_dependencies(update_e2e_test tolvo)
gtest_discover_tests(update_e2e_test DISCOVERY_TIMEOUT 30)

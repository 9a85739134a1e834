# Tests of the update package manager, against a real HTTP server on 127.0.0.1.
if(NOT TARGET PkgConfig::HTTPLIB)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()

add_executable(update_manager_test ${CMAKE_CURRENT_LIST_DIR}/update_manager_test.cpp)
target_link_libraries(update_manager_test PRIVATE tolvo_update GTest::gtest_main)
gtest_discover_tests(update_manager_test)

add_executable(update_run_test ${CMAKE_CURRENT_LIST_DIR}/update_run_test.cpp)
target_link_libraries(update_run_test PRIVATE tolvo_update PkgConfig::HTTPLIB GTest::gtest_main)
gtest_discover_tests(update_run_test DISCOVERY_TIMEOUT 30)

if(NOT TARGET PkgConfig::OPENSSL)
  pkg_check_modules(OPENSSL REQUIRED IMPORTED_TARGET openssl)
endif()
add_executable(update_tls_test ${CMAKE_CURRENT_LIST_DIR}/update_tls_test.cpp)
target_link_libraries(update_tls_test PRIVATE tolvo_update PkgConfig::HTTPLIB PkgConfig::OPENSSL GTest::gtest_main)
gtest_discover_tests(update_tls_test)

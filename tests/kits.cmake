# Tests of the local stand-ins for the vendor kits.
add_executable(account_kit_test ${CMAKE_CURRENT_LIST_DIR}/account_kit_test.cpp)
# SQLite directly too: the test writes a foreign database in the store's place.
target_link_libraries(account_kit_test PRIVATE tolvo_kit_account PkgConfig::SQLITE GTest::gtest_main)
gtest_discover_tests(account_kit_test)

add_executable(analytics_kit_test ${CMAKE_CURRENT_LIST_DIR}/analytics_kit_test.cpp)
target_link_libraries(analytics_kit_test PRIVATE tolvo_kit_analytics GTest::gtest_main)
gtest_discover_tests(analytics_kit_test)

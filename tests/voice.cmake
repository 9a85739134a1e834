# The voice chat kit, the event delegate and the "libgotyeapi" table, and a whole session
# in the real host.
add_executable(voice_kit_test ${CMAKE_CURRENT_LIST_DIR}/voice_kit_test.cpp)
target_link_libraries(voice_kit_test PRIVATE tolvo_kit_voice GTest::gtest_main)
gtest_discover_tests(voice_kit_test)

add_executable(voice_bridge_test ${CMAKE_CURRENT_LIST_DIR}/voice_bridge_test.cpp)
target_link_libraries(voice_bridge_test PRIVATE tolvo_bridge_voice GTest::gtest_main)
gtest_discover_tests(voice_bridge_test)

add_executable(voice_host_test ${CMAKE_CURRENT_LIST_DIR}/voice_host_test.cpp)
target_link_libraries(voice_host_test PRIVATE GTest::gtest_main)
target_compile_definitions(voice_host_test PRIVATE TOLVO_BINARY="$<TARGET_FILE:tolvo>" TOLVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
add_dependencies(voice_host_test tolvo)
gtest_discover_tests(voice_host_test)

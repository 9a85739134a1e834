add_executable(host_bench ${CMAKE_CURRENT_LIST_DIR}/host_bench.cpp)
target_link_libraries(host_bench PRIVATE tolvo_engine)
target_compile_definitions(host_bench PRIVATE TOLVO_BINARY="$<TARGET_FILE:tolvo>")
add_dependencies(host_bench tolvo)

# The size query through the class-method bridge beside a plain libcurl HEAD request.
if(NOT TARGET PkgConfig::HTTPLIB)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()
add_executable(device_bench ${CMAKE_CURRENT_LIST_DIR}/device_bench.cpp)
target_link_libraries(device_bench PRIVATE tolvo_bridge_platform PkgConfig::HTTPLIB PkgConfig::CURL Threads::Threads
                      benchmark::benchmark_main)

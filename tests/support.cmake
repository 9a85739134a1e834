# The local update server program of the demo and of manual update runs.
if(NOT TARGET PkgConfig::HTTPLIB)
  pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
endif()

add_executable(tolvo-update-server ${CMAKE_CURRENT_LIST_DIR}/support/update_server.cpp)
target_link_libraries(tolvo-update-server PRIVATE PkgConfig::HTTPLIB PkgConfig::MINIZIP Threads::Threads)

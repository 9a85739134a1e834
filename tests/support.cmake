# The local update server program of the demo and of manual update runs.
add_executable(tolvo-update-server ${CMAKE_CURRENT_LIST_DIR}/support/update_server.cpp)
target_link_libraries(tolvo-update-server PRIVATE PkgConfig::HTTPLIB PkgConfig::MINIZIP Threads::Threads)

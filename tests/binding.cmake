# The engine's script object support and the script class "cc.AssetsManager", in process.
tolvo_test(binding_test LIBS tolvo_update)

# Whole updates of the real host against a server on 127.0.0.1.
tolvo_test(update_e2e_test HOST LIBS PkgConfig::HTTPLIB PkgConfig::MINIZIP Threads::Threads
  DEFINES TOLVO_DEMO_SOURCES="${CMAKE_SOURCE_DIR}/examples/demo/src")

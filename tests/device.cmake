# The simulated device's services, and the scripts' way to them through MyPlatform and
# MyPlatformBase, against a real HTTP server on 127.0.0.1.
tolvo_test(device_test LIBS tolvo_device PkgConfig::HTTPLIB Threads::Threads)
tolvo_test(device_services_test LIBS tolvo_bridge_platform PkgConfig::HTTPLIB Threads::Threads)
tolvo_test(device_host_test HOST)

# The class-method bridge, MyPlatform and its channel adapter, and the analytics adapter.
tolvo_test(bridge_test LIBS tolvo_engine)
tolvo_test(platform_bridge_test LIBS tolvo_bridge_platform)
tolvo_test(bridge_host_test HOST DEFINES TOLVO_DEMO_GAME="${PROJECT_SOURCE_DIR}/examples/demo")
tolvo_test(talking_data_log_test LIBS tolvo_bridge_platform)

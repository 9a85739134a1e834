# The voice chat kit, the event delegate and the "libgotyeapi" table, and a whole session
# in the real host.
tolvo_test(voice_kit_test LIBS tolvo_kit_voice)
tolvo_test(voice_bridge_test LIBS tolvo_bridge_voice)
tolvo_test(voice_host_test HOST DEFINES TOLVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}")

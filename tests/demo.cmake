# The demo game as scripts/demo.sh runs it: the real host, the demo's update server program.
tolvo_test(demo_e2e_test HOST DEFINES TOLVO_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
  TOLVO_UPDATE_SERVER="$<TARGET_FILE:tolvo-update-server>")
add_dependencies(demo_e2e_test tolvo-update-server)

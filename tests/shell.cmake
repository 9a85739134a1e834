tolvo_test(shell_test LIBS tolvo_app)

tolvo_test(console_test LIBS tolvo_console)

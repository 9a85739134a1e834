tolvo_test(app_test LIBS tolvo_app)
tolvo_test(host_test HOST)

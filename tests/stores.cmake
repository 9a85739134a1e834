tolvo_test(stores_host_test HOST)

tolvo_test(storefile_test LIBS tolvo_storefile)

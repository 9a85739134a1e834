tolvo_test(pack_test LIBS tolvo_pack)

tolvo_test(engine_test LIBS tolvo_engine)

set(BRX2_TEST_LIBS zegame datakit)

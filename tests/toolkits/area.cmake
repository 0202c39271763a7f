set(BRX2_TEST_LIBS vxtoolkits datakit)

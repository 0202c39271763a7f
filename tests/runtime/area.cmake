set(BRX2_TEST_LIBS vxruntime datakit)

set(BRX2_TEST_LIBS vxcore datakit)

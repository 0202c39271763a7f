set(BRX2_TEST_LIBS vxgraphics datakit)

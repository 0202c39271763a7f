set(BRX2_TEST_LIBS sceneview datakit)

set(BRX2_TEST_LIBS vxruntime datakit)
set(BRX2_TEST_WINGS objects world anim collision input sound)

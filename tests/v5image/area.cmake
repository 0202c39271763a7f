# The image components over the component framework.
set(BRX2_TEST_LIBS v5image)

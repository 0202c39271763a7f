# plat brings SDL2 and libpng along (the PNG test decodes saved frames).
set(BRX2_TEST_LIBS plat)

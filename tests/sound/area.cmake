# The sound layer; OpenAL itself too, to check that no context is current for the process.
find_package(OpenAL REQUIRED)
set(BRX2_TEST_LIBS plat OpenAL::OpenAL)

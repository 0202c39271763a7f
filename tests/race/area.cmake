set(BRX2_TEST_LIBS zegame datakit)
# The boats render through the graphics tests' recording driver.
cmake_language(DEFER CALL target_sources tests_race PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/graphics/recording_driver.cpp)

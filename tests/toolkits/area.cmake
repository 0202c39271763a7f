set(BRX2_TEST_LIBS vxtoolkits vxdriver datakit)
set(BRX2_TEST_WINGS menu water effects text paths volumes)
# The fly-through tests render through the graphics tests' recording driver.
cmake_language(DEFER CALL target_sources tests_toolkits PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/graphics/recording_driver.cpp)

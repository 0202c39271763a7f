# The component platform: v5core, and two small shared libraries built the way the platform
# libraries are, which the registry test loads side by side.
set(BRX2_TEST_LIBS v5core ${CMAKE_DL_LIBS})

foreach(twin a b)
  v5_add_shared_library(v5twin_${twin} ${CMAKE_CURRENT_SOURCE_DIR}/v5/twin/twin.cpp)
  set_target_properties(v5twin_${twin} PROPERTIES
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
endforeach()
# The test binary is made after this file is read; make it wait for the libraries.
cmake_language(DEFER CALL add_dependencies tests_v5 v5twin_a v5twin_b)
list(APPEND BRX2_TEST_LIBS datakit)

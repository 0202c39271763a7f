set(BRX2_TEST_LIBS vxgraphics datakit)

# Two plug-in drivers for the driver-manager tests, named as plug-ins are ("vx*.so"): one
# whole, one lacking its last entry point.
foreach(plug full:0 part:1)
  string(REPLACE ":" ";" plug ${plug})
  list(GET plug 0 kind)
  list(GET plug 1 omit)
  add_library(vxtestplug_${kind} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/graphics/plugin/vxtestplug.cpp)
  set_target_properties(vxtestplug_${kind} PROPERTIES PREFIX "" SUFFIX ".so"
    OUTPUT_NAME "vxtest${kind}" LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/plugins)
  target_compile_definitions(vxtestplug_${kind} PRIVATE TESTPLUG_NAME="Plug${kind}")
  if(omit)
    target_compile_definitions(vxtestplug_${kind} PRIVATE TESTPLUG_OMIT_LAST=1)
  endif()
endforeach()
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/graphics/drvman_test.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS "BRX2_TEST_PLUGIN_DIR=\"${CMAKE_CURRENT_BINARY_DIR}/plugins\"")
cmake_language(DEFER CALL add_dependencies tests_graphics vxtestplug_full vxtestplug_part)

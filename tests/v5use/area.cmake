# The image library: its exports loaded from libV5use.so, and its attach steps and plug-in
# loader run in the test's own process. Test plug-ins are built into a folder under the test
# program's folder, where the loader takes them from.
set(BRX2_TEST_LIBS v5use_objects v5image datakit ${CMAKE_DL_LIBS})

foreach(plug logging:PLUG_LOGGING sabotage:PLUG_SABOTAGE noregister:PLUG_NO_REGISTER)
  string(REPLACE ":" ";" plug ${plug})
  list(GET plug 0 kind)
  list(GET plug 1 define)
  v5_add_shared_library(v5useplug_${kind} ${CMAKE_CURRENT_SOURCE_DIR}/v5use/plugin/plug.cpp)
  set_target_properties(v5useplug_${kind} PROPERTIES PREFIX "" OUTPUT_NAME ${kind}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/v5use_plugins)
  target_compile_definitions(v5useplug_${kind} PRIVATE ${define}=1)
endforeach()
set_property(SOURCE ${CMAKE_CURRENT_SOURCE_DIR}/v5use/exports_test.cpp APPEND PROPERTY
  COMPILE_DEFINITIONS "BRX2_V5USE_LIBRARY=\"$<TARGET_FILE:V5use>\""
  "BRX2_TWIN_LIBRARY=\"$<TARGET_FILE:v5twin_a>\"")
# The test binary is made after this file is read; make it wait for what it loads.
cmake_language(DEFER CALL add_dependencies tests_v5use V5use v5twin_a v5useplug_logging
  v5useplug_sabotage v5useplug_noregister)

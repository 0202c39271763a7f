# The music library: the list and players linked in (v5music), the exports through a loaded
# copy of libv5usex.so, and the check that the library exports exactly its nine functions.
set(BRX2_TEST_LIBS v5music datakit ${CMAKE_DL_LIBS})
cmake_language(DEFER CALL add_dependencies tests_usex v5usex)
cmake_language(DEFER CALL target_compile_definitions tests_usex PRIVATE
               "V5USEX_LIBRARY=\"$<TARGET_FILE:v5usex>\"")
add_test(NAME usex_exported_symbols
         COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:v5usex>
                 -P ${CMAKE_CURRENT_SOURCE_DIR}/usex/exports.cmake)

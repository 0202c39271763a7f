# The JPEG bridge over the image library. The bridge loads libV5use.so from the program
# folder, so the library is linked beside this test program; stand-ins of the library, each in
# a folder of its own, show the bridge without a working library.
set(BRX2_TEST_LIBS vxgraphics datakit ${CMAKE_DL_LIBS})

add_custom_target(vx5image_library
  COMMAND ${CMAKE_COMMAND} -E create_symlink $<TARGET_FILE:V5use>
          ${CMAKE_CURRENT_BINARY_DIR}/$<TARGET_FILE_NAME:V5use>
  DEPENDS V5use)
foreach(stub failed:STUB_FAILED partial:STUB_PARTIAL nolock:STUB_NOLOCK)
  string(REPLACE ":" ";" stub ${stub})
  list(GET stub 0 kind)
  list(GET stub 1 define)
  add_library(vx5image_stub_${kind} MODULE ${CMAKE_CURRENT_SOURCE_DIR}/vx5image/stub/stub.cpp)
  set_target_properties(vx5image_stub_${kind} PROPERTIES PREFIX "" OUTPUT_NAME libV5use
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/vx5image_${kind})
  target_compile_definitions(vx5image_stub_${kind} PRIVATE ${define}=1)
endforeach()
cmake_language(DEFER CALL add_dependencies tests_vx5image vx5image_library
  vx5image_stub_failed vx5image_stub_partial vx5image_stub_nolock)

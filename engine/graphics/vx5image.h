// The JPEG bridge: the graphics engine has no JPEG codec of its own, so it loads the image
// library (libV5use.so, from the program folder) at run time, binds its JPEG functions by
// name and registers the ".jpg" graphics format over them. Without the library, after its
// failed start or with one of the functions the bridge calls missing, the engine runs without
// JPEG support. The ".jpg" record stays registered after the close (until the graphics formats
// are removed) and then answers 0 to every load and save.
#pragma once
#include <cstdint>

// The library's file name, looked for in the program folder only.
constexpr const char* vx5IMAGE_LIBRARY = "libV5use.so";
// Encoded JPEG files up to this size are saved through a buffer on the stack.
constexpr uint32_t vx5IMAGE_STACK_BUFFER = 32768;

// 1 when the library is bound and ".jpg" registered; 0: no JPEG support.
int Vx5ImageOpen();
// Forgets the functions and unloads the library; 1.
int Vx5ImageClose();
int Vx5ImageIsBound();
// Registers the ".jpg" record unless it is registered already.
int Vx5ImageRegisterJpegFormat();
// The quality (0..100) of later JPEG saves, for the texture dictionaries' compression
// setter; 0 when the library is not bound or refuses the value.
int Vx5ImageSetJpegCompression(int32_t quality);
// The folder (engine path text) the library is looked for in; null or empty restores the
// program folder.
void Vx5ImageSetLibraryFolder(const char* folder);

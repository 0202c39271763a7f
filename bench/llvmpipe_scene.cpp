// The rasterizer benchmark's reference scene (raster_bench.cpp) drawn by Mesa's llvmpipe, for
// a side-by-side comparison on one machine (compare_llvmpipe.sh). No display is needed: the
// context comes from EGL's surfaceless platform and draws into a framebuffer object of a
// 565 colour buffer and a 16-bit depth buffer.
//   bench_llvmpipe [W H [FRAMES]]   (default 1024 768 50)
// LP_NUM_THREADS=0 makes llvmpipe draw on the calling thread alone. Prints the renderer's
// name, the size and the mean milliseconds a frame after 3 warm-up frames.
#define GL_GLEXT_PROTOTYPES 1
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GL/gl.h>
#include <GL/glext.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// The scene's generator, shared with raster_bench.cpp: the same numbers in the same order.
uint32_t g_seed = 1;
int Rand() {
  g_seed = g_seed * 1103515245u + 12345u;
  return static_cast<int>((g_seed >> 16) & 0x7fff);
}

// One vertex as the fixed-function arrays read it: position, texture coordinates, colour.
struct Vert {
  float x, y, z;
  float u, v;
  float r, g, b, a;
};

constexpr int kTriangles = 4000;
constexpr int kOpaque = kTriangles - kTriangles / 4;
constexpr int kLeg = 28;

// 4000 right triangles with legs of 28 pixels at random places and depths, random vertex
// colours, the last quarter half transparent; as raster_bench.cpp makes them.
std::vector<Vert> MakeTriangles(int w, int h) {
  std::vector<Vert> verts;
  verts.reserve(kTriangles * 3);
  g_seed = 1;
  for (int i = 0; i < kTriangles; ++i) {
    const float x = static_cast<float>(Rand() % w), y = static_cast<float>(Rand() % h);
    const float z = static_cast<float>(Rand() % 1000) / 1000.0f;
    for (int k = 0; k < 3; ++k) {
      Vert v{};
      v.x = x + (k == 1 ? kLeg : 0);
      v.y = y + (k == 2 ? kLeg : 0);
      v.z = z;
      v.u = static_cast<float>(k == 1);
      v.v = static_cast<float>(k == 2);
      v.r = static_cast<float>(Rand() % 256) / 255.0f;
      v.g = static_cast<float>(Rand() % 256) / 255.0f;
      v.b = static_cast<float>(Rand() % 256) / 255.0f;
      v.a = i < kOpaque ? 1.0f : 128.0f / 255.0f;
      verts.push_back(v);
    }
  }
  return verts;
}

bool Fail(const char* what) {
  std::fprintf(stderr, "bench_llvmpipe: %s\n", what);
  return false;
}

// A GL context without a window: Mesa's surfaceless platform when EGL offers it.
bool OpenContext() {
  auto platformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay display = platformDisplay
                           ? platformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY,
                                             nullptr)
                           : eglGetDisplay(EGL_DEFAULT_DISPLAY);
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr))
    return Fail("EGL cannot be initialised (is libegl-mesa0 installed?)");
  if (!eglBindAPI(EGL_OPENGL_API)) return Fail("EGL offers no desktop OpenGL");
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, nullptr);
  if (context == EGL_NO_CONTEXT) return Fail("no GL context");
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
    return Fail("the GL context cannot be made current");
  return true;
}

// The 565 colour and 16-bit depth targets as a framebuffer object of W x H.
bool MakeTargets(int w, int h) {
  GLuint framebuffer = 0, buffers[2] = {0, 0};
  glGenFramebuffers(1, &framebuffer);
  glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
  glGenRenderbuffers(2, buffers);
  glBindRenderbuffer(GL_RENDERBUFFER, buffers[0]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_RGB565, w, h);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, buffers[0]);
  glBindRenderbuffer(GL_RENDERBUFFER, buffers[1]);
  glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, w, h);
  glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, buffers[1]);
  if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
    return Fail("the 565 / 16-bit depth framebuffer is incomplete");
  return true;
}

// The 256 x 256 565 texture of hashed texels, bilinear, wrapped, modulating the colours.
void MakeTexture() {
  std::vector<uint16_t> texels(256 * 256);
  for (uint32_t i = 0; i < 256 * 256; ++i)
    texels[i] = static_cast<uint16_t>((((i >> 3) ^ (i >> 11)) * 2654435761u) >> 16);
  GLuint texture = 0;
  glGenTextures(1, &texture);
  glBindTexture(GL_TEXTURE_2D, texture);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 256, 256, 0, GL_RGB, GL_UNSIGNED_SHORT_5_6_5,
               texels.data());
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
  glEnable(GL_TEXTURE_2D);
  glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// One frame: clear, the opaque triangles with depth writes, then the blended quarter over
// them without depth writes; glFinish so that the frame is drawn when the call returns.
void Frame() {
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  glDisable(GL_BLEND);
  glDepthMask(GL_TRUE);
  glDrawArrays(GL_TRIANGLES, 0, kOpaque * 3);
  glEnable(GL_BLEND);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glDepthMask(GL_FALSE);
  glDrawArrays(GL_TRIANGLES, kOpaque * 3, (kTriangles - kOpaque) * 3);
  glFinish();
}

}  // namespace

int main(int argc, char** argv) {
  const int w = argc > 2 ? std::atoi(argv[1]) : 1024;
  const int h = argc > 2 ? std::atoi(argv[2]) : 768;
  const int frames = argc > 3 ? std::atoi(argv[3]) : 50;
  if (w < 1 || h < 1 || w > 16384 || h > 16384 || frames < 1) {
    std::fprintf(stderr, "usage: bench_llvmpipe [W H [FRAMES]]\n");
    return 2;
  }
  if (!OpenContext() || !MakeTargets(w, h)) return 1;
  MakeTexture();

  // Screen coordinates as the device takes them: x right, y down, z 0..1 in the depth range.
  glViewport(0, 0, w, h);
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  glOrtho(0, w, h, 0, 0, -1);
  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  glEnable(GL_DEPTH_TEST);
  glDepthFunc(GL_LEQUAL);
  glDisable(GL_CULL_FACE);

  const std::vector<Vert> verts = MakeTriangles(w, h);
  glEnableClientState(GL_VERTEX_ARRAY);
  glEnableClientState(GL_TEXTURE_COORD_ARRAY);
  glEnableClientState(GL_COLOR_ARRAY);
  glVertexPointer(3, GL_FLOAT, sizeof(Vert), &verts[0].x);
  glTexCoordPointer(2, GL_FLOAT, sizeof(Vert), &verts[0].u);
  glColorPointer(4, GL_FLOAT, sizeof(Vert), &verts[0].r);

  for (int i = 0; i < 3; ++i) Frame();
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < frames; ++i) Frame();
  const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
  if (glGetError() != GL_NO_ERROR) {
    std::fprintf(stderr, "bench_llvmpipe: GL reported an error\n");
    return 1;
  }
  const GLubyte* renderer = glGetString(GL_RENDERER);
  std::printf("%s %dx%d: %.2f ms/frame (%d triangles)\n",
              renderer ? reinterpret_cast<const char*>(renderer) : "GL", w, h,
              spent.count() / frames, kTriangles);
  return 0;
}

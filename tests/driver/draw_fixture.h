// The scene-drawing fixture of the driver tests: an open 64 x 32 device, quads recorded as
// one scene and drawn, textures of two colours and the presented pixels read back.
#pragma once
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/driver/vxd3dcaps.h"
#include "engine/driver/vxd3ddraw.h"
#include "engine/driver/vxd3dscene.h"
#include "engine/driver/vxd3dstate.h"
#include "engine/driver/vxd3dtexture.h"
#include "open_device.h"
#include "pixels.h"
#include "platform/gfx/device3d.h"
#include "platform/gfx/display.h"

namespace testdraw {

// One quad of the test scene: screen rectangle, depth, colour, textures and coordinates.
struct Quad {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0, z = 0;
  uint32_t diffuse = kWhite;
  uint32_t opacity = 255;
  std::vector<VxDriverHandle> textures;
  VxTextureStages* stages = nullptr;
  float u0 = 0.5f, u1 = 0.5f;  // of set 0 and set 1 (v = 0.5)
  uint8_t fog = 255;
  bool clockwise = false;
  uint32_t batchFlags = 0;
  uint32_t kind = vxPRIM_TRIANGLE_LIST;
  float backZ = 0;      // above 0: a clockwise copy at this depth in the same batch
  bool colours = true;  // false: the lock's diffuse and specular words are left as handed out
};

inline Quad Q(float x0, float y0, float x1, float y1, float z, uint32_t diffuse = kWhite,
              uint32_t opacity = 255) {
  Quad q;
  q.x0 = x0, q.y0 = y0, q.x1 = x1, q.y1 = y1, q.z = z;
  q.diffuse = diffuse;
  q.opacity = opacity;
  return q;
}

// Channel distance of two ARGB colours (alpha ignored).
inline int Distance(uint32_t a, uint32_t b) {
  int d = 0;
  for (int s = 0; s < 24; s += 8)
    d = std::max(d, std::abs(int((a >> s) & 0xFF) - int((b >> s) & 0xFF)));
  return d;
}

class Draw : public testdev::OpenDevice {
 protected:
  void SetUp() override {
    OpenDevice::SetUp();
    ASSERT_TRUE(Open());
    ASSERT_NE(c_->scenes, nullptr);
    VxD3dStateBlockInit(c_->stateBlock);
  }

  // A 565 texture of 8 x 8 whose left half is `left` and right half `right` (565 words).
  VxDriverHandle Texture(uint16_t left, uint16_t right) {
    std::vector<uint16_t> px(64);
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) px[size_t(y) * 8 + x] = x < 4 ? left : right;
    VxTextureLoadDesc d{};
    d.size = vxTEXTURE_LOAD_DESC_SIZE;
    d.width = d.height = 8;
    d.format = k565;
    d.levelCount = 1;
    d.levels[0] = reinterpret_cast<uint8_t*>(px.data());
    VxDriverHandle h = 0;
    EXPECT_EQ(desc_.table.LoadTexture(word_, &h, &d), 0u);
    return h;
  }

  uint32_t Record(const Quad& q) {
    VxPrimitiveDesc d{};
    d.size = vxPRIMITIVE_DESC_SIZE;
    d.kind = q.kind;
    d.priority = 7;
    d.opacity = q.opacity;
    const bool strip = q.kind == vxPRIM_TRIANGLE_STRIP;
    d.vertexCount = strip ? 4 : q.backZ > 0 ? 12 : 6;
    d.batchFlags = q.batchFlags;
    d.textureCount = uint32_t(q.textures.size());
    for (size_t i = 0; i < q.textures.size(); ++i) d.textures[i] = q.textures[i];
    d.stages = q.stages ? q.stages : &kStages[q.textures.size()];
    VxVertexLock l{};
    if (!desc_.table.DrawPrimitiveBegin(word_, &d, &l)) return 0;
    // Counter-clockwise on the screen (y down), or clockwise with the two last corners of
    // each triangle swapped.
    float xy[12][2] = {{q.x0, q.y0}, {q.x0, q.y1}, {q.x1, q.y0},
                       {q.x1, q.y0}, {q.x0, q.y1}, {q.x1, q.y1}};
    if (strip) {
      const float s[4][2] = {{q.x0, q.y0}, {q.x0, q.y1}, {q.x1, q.y0}, {q.x1, q.y1}};
      std::memcpy(xy, s, sizeof s);
    }
    if (q.clockwise)
      for (int t = 0; t < 2; ++t) std::swap(xy[t * 3 + 1], xy[t * 3 + 2]);
    for (int i = 0; i < 6; ++i) {
      xy[6 + i][0] = xy[i][0];
      xy[6 + i][1] = xy[i][1];
    }
    for (int t = 2; t < 4; ++t) std::swap(xy[t * 3 + 1], xy[t * 3 + 2]);
    for (uint32_t i = 0; i < d.vertexCount; ++i) {
      float* p = At<float>(l.positions, l.positionStride, i);
      p[0] = xy[i][0];
      p[1] = xy[i][1];
      p[2] = i < 6 ? q.z : q.backZ;
      *At<float>(l.rhw, l.rhwStride, i) = 1.0f;
      if (q.colours) {
        *At<uint32_t>(l.diffuse, l.diffuseStride, i) = q.diffuse;
        *At<uint32_t>(l.specular, l.specularStride, i) = uint32_t(q.fog) << 24;
      }
      if (l.texCoords0) {
        float* t = At<float>(l.texCoords0, l.texCoordStride0, i);
        t[0] = q.u0;
        t[1] = 0.5f;
      }
      if (l.texCoords1) {
        float* t = At<float>(l.texCoords1, l.texCoordStride1, i);
        t[0] = q.u1;
        t[1] = 0.5f;
      }
    }
    VxBatchBounds b{vxBATCHBOUNDS_VALID, 2, q.x0, q.x1, q.y0, q.y1, q.z, q.z};
    return desc_.table.DrawPrimitiveEnd(word_, &l, &b, d.vertexCount, 0);
  }

  template <typename T, typename P>
  static T* At(P* base, uint32_t stride, uint32_t i) {
    return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(base) + size_t(i) * stride);
  }

  // Records the quads as one scene (flags: clear colour and depth, present) and draws it.
  void Scene(const std::vector<Quad>& quads, uint32_t flags = 7) {
    ASSERT_EQ(desc_.table.BeginScene(word_, 0, flags), 1u);
    for (const Quad& q : quads) ASSERT_EQ(Record(q), 1u);
    ASSERT_EQ(desc_.table.EndScene(word_), 1u);
  }

  uint32_t Pixel(int x, int y) {
    plat::gfx::Frame f;
    EXPECT_TRUE(c_->display->ReadFrame(&f));
    return f.ArgbAt(x, y) | 0xFF000000;
  }

  VxTextureStages kStages[3] = {
      {0, 0, {}},
      {0, 1, {{2, 0, 0, 0}}},
      {0, 2, {{2, 0, 0, 0}, {2, 0, 0, 1}}},
  };
};

// 565 quantizes a channel to 5 or 6 bits; blends are compared within that step.
constexpr int kTolerance = 9;

}  // namespace testdraw

// For the menu's widget modules: a call for every mesh of a widget's clump (the opacity, render
// priority and material looks of a widget are set mesh by mesh).
#pragma once
#include <cstdint>

#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"

template <typename F>
void VxMenuForAllMeshes(VxClump* clump, F f) {
  if (!clump || !clump->root) return;
  VxClumpForAllFrames(
      clump,
      [](VxFrame* frame, void* a, void*) -> int {
        if (frame->kind == vxFRAME_KIND_GEOMETRY) {
          VxGeometry* geo = reinterpret_cast<VxGeometryFrame*>(frame)->geometry;
          if (geo)
            for (uint32_t i = 0; i < geo->meshCount; ++i) (*static_cast<F*>(a))(&geo->meshes[i]);
        }
        return vxWALK_CONTINUE;
      },
      &f, nullptr);
}

// Drawing of a recorded scene by the built-in driver: the groups in priority order, each
// batch in its one or two passes through the state cache (so the cache always matches the
// 3D device), cull emulation on devices without cull control, stencil volumes, then the end
// of the device scene and the present. Called from VxD3dRenderScene for every repetition.
#pragma once
#include <cstdint>

#include "engine/driver/vxd3ddriver.h"
#include "engine/driver/vxd3dscene.h"

// Starts a repetition: render target, lost surfaces, clear by the scene flags, device
// scene. 0 (nothing is drawn then) on any failure.
uint32_t VxD3dSceneBegin(VxD3dContext* context, VxD3dSceneBuffer* buffer);
// Sets blending and the texture stages of a pass, skipping what the cache already holds.
void VxD3dApplyPass(VxD3dContext* context, const VxD3dPass& pass, uint32_t alphaSwitch);
// Draws pass p of a batch (textures, state block, pass, coordinate sets, cull emulation).
void VxD3dDrawBatch(VxD3dContext* context, VxD3dBatch* batch, uint32_t pass);
// One repetition of a prepared scene: begin, the groups, end, the present when asked.
void VxD3dDrawSceneOnce(VxD3dContext* context, VxD3dSceneBuffer* buffer);
// Orders the buffer's groups by ascending render priority (unsigned).
void VxD3dOrderGroups(VxD3dSceneBuffer* buffer);

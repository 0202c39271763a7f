// Driver states, engine render states, present modes and commands of the built-in driver:
// the GetState/SetState, GetRenderState/SetRenderState and SendCommand entries, the state
// block the batches copy, and the state cache of the open device through which every device
// state is set, so that only values that changed reach the 3D device. Also the device states
// set at device start and after a size change, with the choice of texture filters.
#pragma once
#include <cstdint>

#include "engine/driver/vxd3ddriver.h"

// Device render states, in the driver's own numbering.
enum : uint32_t {
  vxD3DRS_TEXTURE_FACTOR = 1,
  vxD3DRS_FOG_ENABLE,
  vxD3DRS_Z_WRITE,
  vxD3DRS_Z_FUNC,
  vxD3DRS_CULL,
  vxD3DRS_FILL,
  vxD3DRS_FOG_COLOUR,
  vxD3DRS_FOG_START,  // value: the float's bits
  vxD3DRS_FOG_END,
  vxD3DRS_Z_ENABLE,
  vxD3DRS_TEXTURE_PERSPECTIVE,
  vxD3DRS_SHADE,
  vxD3DRS_DITHER,
  vxD3DRS_TEXTURE_ADDRESS,
  vxD3DRS_COLOUR_KEY,
  vxD3DRS_SPECULAR,
  vxD3DRS_STENCIL_FUNC,
  vxD3DRS_STENCIL_MASK,
  vxD3DRS_STENCIL_WRITE_MASK,
  vxD3DRS_STENCIL_ZFAIL,
  vxD3DRS_STENCIL_FAIL,
  vxD3DRS_STENCIL_PASS,
  vxD3DRS_SORT_INDEPENDENT,
  vxD3DRS_ANTIALIAS,
  vxD3DRS_EDGE_ANTIALIAS,
  vxD3DRS_ALPHA_TEST,
  vxD3DRS_ALPHA_REF,
  vxD3DRS_ALPHA_FUNC,
  vxD3DRS_ALPHA_BLEND,
};
// Texture-stage states.
enum : uint32_t {
  vxD3DTSS_MIN_FILTER = 1,
  vxD3DTSS_MAG_FILTER,
  vxD3DTSS_MIP_FILTER,
  vxD3DTSS_TEXCOORD_INDEX,
};
// The stage word of a render state (not a texture-stage state) for the state spy.
constexpr uint32_t vxD3D_RENDER_STATE = 0xFFFFFFFFu;

// State values as the state block and the device calls hold them.
enum : uint32_t {
  vxD3DCMP_NEVER = 1,
  vxD3DCMP_LESS = 2,
  vxD3DCMP_EQUAL = 3,
  vxD3DCMP_LESSEQUAL = 4,
  vxD3DCMP_GREATER = 5,
  vxD3DCMP_NOTEQUAL = 6,
  vxD3DCMP_GREATEREQUAL = 7,
  vxD3DCMP_ALWAYS = 8,
};
enum : uint32_t { vxD3DCULL_NONE = 1, vxD3DCULL_CW = 2, vxD3DCULL_CCW = 3 };
enum : uint32_t { vxD3DFILL_POINT = 1, vxD3DFILL_WIREFRAME = 2, vxD3DFILL_SOLID = 3 };
enum : uint32_t { vxD3DSHADE_GOURAUD = 2 };
enum : uint32_t { vxD3DTADDRESS_WRAP = 1 };
enum : uint32_t { vxD3DSTENCILOP_KEEP = 1, vxD3DSTENCILOP_REPLACE = 3 };
enum : uint32_t { vxD3DANTIALIAS_SORTINDEPENDENT = 2 };
// Minification and magnification filters; mip filters.
enum : uint32_t { vxD3DTF_POINT = 1, vxD3DTF_LINEAR = 2 };
enum : uint32_t { vxD3DTFP_NONE = 1, vxD3DTFP_POINT = 2, vxD3DTFP_LINEAR = 3 };

constexpr uint32_t vxD3D_STATE_UNKNOWN = 0xCCCCCCCCu;
constexpr uint32_t vxD3D_PASS_UNKNOWN = 0xFFFFFFFFu;
constexpr float vxD3D_FOG_MIN = 0.00001f;

// Words of the state block.
enum : uint32_t {
  vxD3DSB_TEXTURE_FACTOR = 0,
  vxD3DSB_FOG = 1,
  vxD3DSB_Z_WRITE = 2,
  vxD3DSB_Z_FUNC = 3,
  vxD3DSB_CULL = 4,
  vxD3DSB_FILTER = 5,
};

struct VxD3dPassStage {
  uint32_t operation, argument1, argument2;
};

struct VxD3dStateCache {
  uint32_t fillMode;
  VxD3dStateBlock applied;
  uint32_t minFilterOn, minFilterOff, magFilterOn, magFilterOff;
  uint32_t blendMode;
  uint32_t stageCount;
  VxD3dPassStage stages[2];
  uint32_t four;
  uint32_t alphaBlend;
  // The fog range as the device holds it.
  float fogTableStart, fogTableEnd;
};

// The record of SendCommand 4.
struct VxD3dScreenCopy {
  uint32_t unused;
  uint32_t rows;
  uint32_t bytesPerRow;
  uint8_t* buffer;
};

// Size of the statistics record of GetState 9, in bytes, and its words.
constexpr uint32_t vxD3D_STATISTICS_SIZE = 80;

// The state block of a fresh context.
void VxD3dStateBlockInit(VxD3dStateBlock* block);

// Sets a device state (stage vxD3D_RENDER_STATE for render states) on the 3D device.
void VxD3dDeviceSetState(VxD3dContext* context, uint32_t stage, uint32_t id, uint32_t value);
// Sees every device state set (tests); null removes it.
using VxD3dStateSpy = void (*)(uint32_t stage, uint32_t id, uint32_t value);
void VxD3dSetStateSpy(VxD3dStateSpy spy);
// Replaces the device's pass check in the filter choice (tests): answers whether the
// validation worked and, when it did, the passes. Null restores the 3D device's own.
using VxD3dValidateHook = bool (*)(VxD3dContext* context, uint32_t* passes);
void VxD3dSetValidateHook(VxD3dValidateHook hook);

// The state cache of the open device: made once at device start, and reset in place by the
// initial states afterwards. 0 (reported) when nothing can be allocated.
uint32_t VxD3dStateCacheCreate(VxD3dContext* context);
void VxD3dStateCacheDestroy(VxD3dContext* context);
// The initial device states and the filter choice; 0 without an open device and cache.
uint32_t VxD3dDeviceStatesInit(VxD3dContext* context);
// Brings the device to a state block, setting only the words that differ from the cache.
void VxD3dApplyStateBlock(VxD3dContext* context, const VxD3dStateBlock* block);

// The table entries.
uint32_t VxD3dGetState(VxD3dContext* context, uint32_t id, void* out, void* out2);
uint32_t VxD3dSetState(VxD3dContext* context, uint32_t id, void* value, void* value2);
uint32_t VxD3dGetRenderState(VxD3dContext* context, uint32_t id, uint32_t* out);
uint32_t VxD3dSetRenderState(VxD3dContext* context, uint32_t id, uint32_t* value);
uint32_t VxD3dSendCommand(VxD3dContext* context, uint32_t id, void* data);

/*
 * Opens and closes the graphics subsystems from one ordered table, and lets the application read
 * and change the states of a started driver. Some states live just in the driver record, where the
 * renderer picks them up later; others are forwarded through the driver's function table, and a
 * few are kept in both places. VxHLDSetDefaultStates fills the record from what the driver reports
 * plus constants. Results are 1 for success and 0 for failure, or the driver's own answer passed
 * on.
 */
#include "engine/graphics/vxgraphics.h"

#include <cmath>
#include <cstring>
#include <iterator>

#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxdrvload.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxgfile.h"
#include "engine/graphics/vxhld.h"
#include "engine/graphics/vximage.h"
#include "engine/graphics/vximmmesh.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/graphics/vxtexfmt.h"
#include "engine/graphics/vxtexture.h"

namespace {

// The module's state in one record: open fills it and close puts it back. The step trace is
// a hook set from outside, before an open, so it is kept apart and outlives a close.
struct GraphicsState {
  uintptr_t applicationArgument = 0;  // handed to the driver manager at open
};
GraphicsState g;

// Gives the driver manager's open the parameterless shape the step table needs; the argument
// travels through g.
int DriverManagerOpen() { return VxDriverManagerSystemOpen(g.applicationArgument); }
struct Step {
  const char* name;
  int (*open)();
  int (*close)();
};

// Opened top to bottom, closed bottom to top.
const Step kSteps[] = {
    {"images", VxImageSystemOpen, VxImageSystemClose},
    {"textures", VxTextureSystemOpen, VxTextureSystemClose},
    {"materials", VxMaterialSystemOpen, VxMaterialSystemClose},
    {"image file formats", VxGFileDataStreamSystemOpen, VxGFileDataStreamSystemClose},
    {"geometry", VxGeometrySystemOpen, VxGeometrySystemClose},
    {"immediate meshes", VxImmMeshSystemOpen, VxImmMeshSystemClose},
    {"HL renderer", VxHLDSystemOpen, VxHLDSystemClose},
    {"driver loader", VxDriverLoaderSystemOpen, VxDriverLoaderSystemClose},
    {"frames", VxFrameSystemOpen, VxFrameSystemClose},
    {"clumps", VxClumpSystemOpen, VxClumpSystemClose},
    {"driver manager", DriverManagerOpen, VxDriverManagerSystemClose},
};
constexpr int kStepCount = int(std::size(kSteps));

void (*g_trace)(const char*, int, void*) = nullptr;
void* g_traceUser = nullptr;

template <typename T>
T Max(T a, T b) {
  return a > b ? a : b;
}
template <typename T>
T Min(T a, T b) {
  return a < b ? a : b;
}

// With limits 8 and 256, a value of 4 gives 8 and 1024 gives 256. The result lies in range as long
// as lo is not above hi.
uint32_t Clamp(uint32_t v, uint32_t lo, uint32_t hi) { return v < lo ? lo : v > hi ? hi : v; }

// The driver's state 7 word: 0 textures on; 0 too when it cannot be read.
uint32_t TexturingWord(VxHLDriver* d) {
  uint32_t word = 0;
  if (!d->table->GetState(d->context, vxDRVSTATE_TEXTURING, &word, nullptr)) word = 0;
  return word;
}

}  // namespace

void VxGraphicsSystemSetTrace(void (*trace)(const char*, int, void*), void* user) {
  g_trace = trace;
  g_traceUser = user;
}

int VxGraphicsSystemOpen(const uintptr_t* applicationArgument) {
  g = GraphicsState{};
  // Stored before the loop runs, because the driver manager step reads it. A null pointer counts
  // as argument 0.
  g.applicationArgument = applicationArgument ? *applicationArgument : 0;
  for (const Step& s : kSteps) {
    if (g_trace) g_trace(s.name, 1, g_traceUser);
    // The first failure ends the sequence. Steps opened before it stay open until
    // VxGraphicsSystemClose, which runs the close of the whole table however far the open got.
    if (!s.open()) return 0;
  }
  return 1;
}

int VxGraphicsSystemClose() {
  for (int i = kStepCount - 1; i >= 0; --i) {
    if (g_trace) g_trace(kSteps[i].name, 0, g_traceUser);
    // The result is ignored so that one failing step does not keep the earlier ones from closing.
    kSteps[i].close();
  }
  g = GraphicsState{};
  return 1;
}

// Combines two pairs of limits into the range both accept: the larger minimum and the smaller
// maximum. Words 1, 1024, 8, 256 give 8 and 256. Either output may be null.
int VxHLDGetTextureSizeLimits(VxHLDriver* d, uint32_t* minimum, uint32_t* maximum) {
  if (!d) return 0;
  uint32_t w[6] = {};
  if (!d->table->GetDriverCaps(d->context, vxDRVCAP_TEXTURE_SIZES, w, nullptr)) return 0;
  if (minimum) *minimum = Max(w[0], w[2]);
  if (maximum) *maximum = Min(w[1], w[3]);
  return 1;
}

int VxHLDSetState(VxHLDriver* d, uint32_t state, uint32_t* value, uint32_t* value2) {
  if (!d) return 0;
  // Tested before the pointers, so an unknown state is ignored with answer 1 even when value is
  // null.
  if (state < 1 || state > 10) return 1;
  if (!value || ((state == 8 || state == 9) && !value2)) return 0;
  switch (state) {
    case vxHLDSTATE_TEXTURING: {
      uint32_t can = 0;
      // A driver that cannot switch texturing is left alone and the record keeps its value, yet
      // the call still counts as a success.
      if (!d->table->GetDriverCaps(d->context, vxDRVCAP_TEXTURING_SWITCH, &can, nullptr) ||
          can != 1)
        return 1;
      // The engine's 1 for on becomes driver word 0; another value, such as 2, becomes word 1 and
      // is recorded as 2.
      uint32_t word = *value == 1 ? 0 : 1;
      d->texturing = *value == 1 ? 1 : 2;
      d->table->SetState(d->context, vxDRVSTATE_TEXTURING, &word, nullptr);
      if (word && value2) d->table->SetRenderState(d->context, vxRS_TEXTURING_OFF_VALUE, value2);
      return 1;
    }
    case vxHLDSTATE_TEXTURE_SEARCH:
      d->textureSearch = *value;
      VxHLDInvalidateFormats(d);
      return 1;
    case vxHLDSTATE_TEXTURE_DEPTH:
      d->textureDepth = *value;
      VxHLDInvalidateFormats(d);
      return 1;
    case vxHLDSTATE_TEXTURE_SIZE_MODE:
      d->textureSizeMode = *value;
      return 1;
    case vxHLDSTATE_FEATURE_PASS:
      d->featurePass = *value;
      return 1;
    case vxHLDSTATE_SOFTWARE_CLIPPING:
      d->softwareClipping = *value;
      return 1;
    case vxHLDSTATE_FAR_PLANE:
      d->farPlane = *value;
      return 1;
    case vxHLDSTATE_TEXTURE_SIZES: {
      uint32_t lo, hi;
      // The limits are asked for before the record is touched, so a failed query leaves the old
      // range in place.
      if (!VxHLDGetTextureSizeLimits(d, &lo, &hi)) return 0;
      d->textureSizeRange[0] = Clamp(*value, lo, hi);
      d->textureSizeRange[1] = Clamp(*value2, lo, hi);
      return 1;
    }
    case vxHLDSTATE_TEXTURE_BITS:
      d->textureBitsRange[0] = *value;
      d->textureBitsRange[1] = *value2;
      VxHLDInvalidateFormats(d);
      return 1;
    case vxHLDSTATE_PRESENTING:
      d->table->SetState(d->context, vxDRVSTATE_PRESENTING, value, nullptr);
      return 1;
  }
  return 1;
}

// Texturing and presenting are asked of the driver; the other states come from the record. An
// unknown state answers 1 and leaves the outputs unwritten.
int VxHLDGetState(VxHLDriver* d, uint32_t state, uint32_t* out, uint32_t* out2) {
  if (!d || !out) return 0;
  switch (state) {
    case vxHLDSTATE_TEXTURING:
      // Answered in the values Set takes, so a value read can be set back.
      *out = TexturingWord(d) ? 2 : 1;
      if (out2 && !d->table->GetRenderState(d->context, vxRS_TEXTURING_OFF_VALUE, out2)) *out2 = 0;
      return 1;
    case vxHLDSTATE_TEXTURE_SEARCH:
      *out = d->textureSearch;
      return 1;
    case vxHLDSTATE_TEXTURE_DEPTH:
      *out = d->textureDepth;
      return 1;
    case vxHLDSTATE_TEXTURE_SIZE_MODE:
      *out = d->textureSizeMode;
      return 1;
    case vxHLDSTATE_FEATURE_PASS:
      *out = d->featurePass;
      return 1;
    case vxHLDSTATE_SOFTWARE_CLIPPING:
      *out = d->softwareClipping;
      return 1;
    case vxHLDSTATE_FAR_PLANE:
      *out = d->farPlane;
      return 1;
    case vxHLDSTATE_TEXTURE_SIZES:
      *out = d->textureSizeRange[0];
      if (out2) *out2 = d->textureSizeRange[1];
      return 1;
    case vxHLDSTATE_TEXTURE_BITS:
      *out = d->textureBitsRange[0];
      if (out2) *out2 = d->textureBitsRange[1];
      return 1;
    case vxHLDSTATE_PRESENTING:
      if (!d->table->GetState(d->context, vxDRVSTATE_PRESENTING, out, nullptr)) *out = 0;
      return 1;
  }
  return 1;
}

int VxHLDSetDefaultStates(VxHLDriver* d) {
  if (!d) return 0;
  d->texturing = TexturingWord(d) ? 2 : 1;
  d->textureSearch = 1;
  d->textureDepth = 3;
  d->textureSizeMode = 1;
  d->featurePass = 1;
  d->softwareClipping = 1;
  d->farPlane = 1;
  uint32_t v = 0;
  d->depthCompare = d->table->GetRenderState(d->context, vxRS_DEPTH_COMPARE, &v) ? v : 0;
  v = 0;
  d->renderState3 = d->table->GetRenderState(d->context, vxRS_DEPTH_WRITE, &v) ? v : 0;
  // Leaving here on failure skips the assignments below, so the bits range and the fog fields keep
  // their earlier values.
  if (!VxHLDGetTextureSizeLimits(d, &d->textureSizeRange[0], &d->textureSizeRange[1])) return 0;
  d->textureBitsRange[0] = 1;
  d->textureBitsRange[1] = 512;
  d->fogStart = 10.0f;
  d->fogEnd = 20.0f;
  d->fogDensityStart = 0.0f;
  d->fogDensityEnd = 1.0f;
  d->fogSwitch = 0;
  return 1;
}

int VxHLDSetRenderState(VxHLDriver* d, uint32_t id, uint32_t* value) {
  if (!d || !value) return 0;
  int r = int(d->table->SetRenderState(d->context, id, value));
  // The copies change after the driver has accepted the value, so the record does not run ahead of
  // it. The renderer reads depthCompare for far clipping and fogSwitch for fog.
  if (r) {
    if (id == vxRS_DEPTH_COMPARE) d->depthCompare = *value;
    if (id == vxRS_DEPTH_WRITE) d->renderState3 = *value;
    if (id == vxRS_FOG) d->fogSwitch = *value;
  }
  return r;
}

int VxHLDGetRenderState(VxHLDriver* d, uint32_t id, uint32_t* out) {
  if (!d || !out) return 0;
  return d->table->GetRenderState(d->context, id, out) ? 1 : 0;
}

int VxHLDSetFog(VxHLDriver* d, const VxFogDesc* fog) {
  if (!d || !fog) return 0;
  int ok = 1;
  if (fog->flags & vxFOG_COLOUR) {
    uint32_t colour = fog->colour;
    ok = d->table->SetState(d->context, vxDRVSTATE_FOG_COLOUR, &colour, nullptr) ? 1 : 0;
  }
  if (fog->flags & vxFOG_RANGE) {
    // A depth at or below -1 would divide by zero or flip the range's sign.
    if (!std::isfinite(fog->start) || !std::isfinite(fog->end) || fog->start <= -1.0f ||
        fog->end <= -1.0f) {
      ok = 0;
    } else {
      d->fogStart = fog->start;
      d->fogEnd = fog->end;
      // After a refused colour the new range is recorded but not sent, and the answer stays 0.
      if (ok) {
        // Depths are sent as 1 / (depth + 1), end first. The default range 10 to 20 becomes about
        // 0.0909 for the start and 0.0476 for the end.
        float far = float(1.0 / (double(fog->end) + 1.0));
        float near = float(1.0 / (double(fog->start) + 1.0));
        ok = d->table->SetState(d->context, vxDRVSTATE_FOG_RANGE, &far, &near) ? 1 : 0;
      }
    }
  }
  if (fog->flags & vxFOG_DENSITIES) {
    // Densities go to the record alone; they reach drawing when the next VxHLDSetView rebuilds the
    // fog table.
    d->fogDensityStart = fog->densityStart;
    d->fogDensityEnd = fog->densityEnd;
  }
  return ok;
}

int VxHLDSetBackdrop(VxHLDriver* d, const VxBackdrop* backdrop) {
  if (!d || !backdrop) return 0;
  // The driver is given the address of the record's copy, so that address stays good after the
  // caller's struct is gone.
  d->backdrop = *backdrop;
  return int(d->table->SetBackdrop(d->context, &d->backdrop));
}

// Sends the chosen parts in a fixed order and stops at the first refusal; parts sent before it are
// not taken back.
int VxHLDSetDriverStates(VxHLDriver* d, VxSoftTarget* values, uint32_t mask) {
  if (!d || !values) return 0;
  if ((mask & vxSOFTTARGET_BUFFER) &&
      !d->table->SetState(d->context, vxDRVSTATE_TARGET_BUFFER, &values->buffer, nullptr))
    return 0;
  if ((mask & vxSOFTTARGET_VALUE) &&
      !d->table->SetState(d->context, vxDRVSTATE_TARGET_VALUE, &values->value, nullptr))
    return 0;
  if ((mask & vxSOFTTARGET_DESCRIPTION) &&
      !d->table->SetState(d->context, vxDRVSTATE_SURFACE_DESC, values->description, nullptr))
    return 0;
  return 1;
}

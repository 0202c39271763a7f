/*
 * Turns a string and a 3D font into a frame that can be drawn. The frame handler at the bottom is
 * the entry: it creates a text, draws it, adds it to a caller's box and destroys it, while the
 * setters change a live text in place. Creation takes references on the font and its letters and
 * ends in the layout, which derives offsets and the total box from the letter boxes and the flags.
 * Drawing and box queries only read those results, so a change of flags must lay out again.
 * Letters and materials are shared between texts, so drawing borrows their priority and opacity.
 */
#include "engine/toolkits/text/vx3dtext.h"

#include <cstring>

#include "engine/core/vxmem.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxgeomserver.h"
#include "engine/graphics/vxgraphics.h"
#include "engine/graphics/vxhld.h"

namespace {

// The kind number outlives the registration: a close clears only the flag, and AsText then turns
// every frame away.
struct State {
  bool registered = false;  // cleared when the frame registry closes
  uint32_t kind = 0;
} g;

constexpr float kBig = 3.4e38f;

// The cast back to the text holds because the frame is its first member.
Vx3DText* AsText(VxFrame* f) {
  return f && g.registered && f->kind == g.kind ? reinterpret_cast<Vx3DText*>(f) : nullptr;
}

// Sets the boxes edge to edge along one axis, then shifts the line as a whole. Two letters from x
// 0 to 1, mean width 1 and letterSpacing 0.25 get offsets 0 and 1.25; the line runs from 0 to
// 2.25, so centring shifts it by -1.125 to offsets -1.125 and 0.125.
void Layout(Vx3DText* t) {
  const uint32_t n = t->length;
  for (uint32_t i = 0; i < n; ++i)
    t->positions[i][0] = t->positions[i][1] = t->positions[i][2] = 0.0f;
  // An empty text must leave here: the code below reads letters 0 and n - 1 and would leave the
  // box inside out.
  if (n == 0) {
    std::memset(t->box, 0, sizeof t->box);
    return;
  }
  const float* avg = t->font ? t->font->averageBox : nullptr;
  static const float kZero[6] = {};
  if (!avg) avg = kZero;
  int axis = -1;
  float start = 0.0f, end = 0.0f;
  if (t->flags & vx3DTEXT_ROW) {
    axis = 0;
    const float gap = (avg[0] - avg[3]) * (t->font ? t->font->letterSpacing : 0.0f);
    for (uint32_t i = 1; i < n; ++i)
      t->positions[i][0] = t->positions[i - 1][0] + (t->boxes[i - 1][0] - t->boxes[i][3]) + gap;
    start = t->boxes[0][3] + t->positions[0][0];
    end = t->boxes[n - 1][0] + t->positions[n - 1][0];
  } else if (t->flags & vx3DTEXT_COLUMN) {
    axis = 1;
    // Columns run downwards, so the gap is negative and each letter's top (index 1) hangs from the
    // bottom (index 4) of the one before.
    const float gap = -(avg[1] - avg[4]) * (t->font ? t->font->lineSpacing : 0.0f);
    for (uint32_t i = 1; i < n; ++i)
      t->positions[i][1] = t->positions[i - 1][1] + (t->boxes[i - 1][4] - t->boxes[i][1]) + gap;
    start = t->boxes[0][1] + t->positions[0][1];
    end = t->boxes[n - 1][4] + t->positions[n - 1][1];
  }
  // With neither axis flag every letter stays at the origin and the alignment flags have no
  // effect.
  if (axis >= 0) {
    float shift = 0.0f;
    if (t->flags & vx3DTEXT_START)
      shift = -start;
    else if (t->flags & vx3DTEXT_CENTRE)
      shift = -(start + end) / 2.0f;
    else if (t->flags & vx3DTEXT_END)
      shift = -end;
    for (uint32_t i = 0; i < n; ++i) t->positions[i][axis] += shift;
  }
  for (int k = 0; k < 3; ++k) {
    t->box[k] = -kBig;
    t->box[3 + k] = kBig;
  }
  for (uint32_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) {
      const float hi = t->boxes[i][k] + t->positions[i][k];
      const float lo = t->boxes[i][3 + k] + t->positions[i][k];
      for (float v : {hi, lo}) {
        if (v > t->box[k]) t->box[k] = v;
        if (v < t->box[3 + k]) t->box[3 + k] = v;
      }
    }
}

// Also takes apart a half-built text, so a letter slot must hold either null or a counted geometry
// by the time this runs.
void Destroy(Vx3DText* t) {
  if (t->letters) {
    for (uint32_t i = 0; i < t->length; ++i)
      if (t->letters[i]) VxGeometryDestroy(&t->letters[i]);
    VxMemFree(t->letters);
  }
  if (t->boxes) VxMemFree(t->boxes);
  if (t->positions) VxMemFree(t->positions);
  Vx3DFontRelease(&t->font);
  if (t->text) VxMemFree(t->text);
  VxMemFree(t);
}

Vx3DText* Create(const char* text, Vx3DFont* font) {
  auto* t = static_cast<Vx3DText*>(VX_MEM_ALLOCATE(sizeof(Vx3DText), "3D frame message"));
  if (!t) return nullptr;
  std::memset(t, 0, sizeof *t);
  std::memcpy(t->frame.name, "3D text", 8);
  if (!text) text = "";
  const size_t length = std::strlen(text);
  // Below this bound the largest array, 24 bytes a letter, stays under 403 million bytes and fits
  // a 32-bit size.
  if (length >= 0x1000000) {  // far beyond any string a text shows
    VxMemFree(t);
    return nullptr;
  }
  t->length = uint32_t(length);
  t->text = static_cast<char*>(VX_MEM_ALLOCATE(t->length + 1, "3D text string"));
  if (!t->text) {
    VxMemFree(t);
    return nullptr;
  }
  std::memcpy(t->text, text, t->length + 1);
  // The font is stored only when a reference was taken, so Destroy gives back no more than that;
  // otherwise the text has no letters to draw.
  if (Vx3DFontAddRef(font)) t->font = font;
  t->renderPriority = vx3DTEXT_DEFAULT_PRIORITY;
  t->flags = vx3DTEXT_DEFAULT_FLAGS;
  t->opacity = 1.0f;
  VxMatrixSetIdentity(&t->scale);
  const uint32_t n = t->length;
  if (n) {
    t->letters =
        static_cast<VxGeometry**>(VX_MEM_ALLOCATE(n * sizeof(VxGeometry*), "3D text letters"));
    t->boxes = static_cast<float(*)[6]>(VX_MEM_ALLOCATE(n * sizeof(float[6]), "3D text boxes"));
    t->positions =
        static_cast<float(*)[3]>(VX_MEM_ALLOCATE(n * sizeof(float[3]), "3D text positions"));
    if (!t->letters || !t->boxes || !t->positions) {
      // The slots are still uninitialised here; Destroy would take their contents for geometries.
      if (t->letters) std::memset(t->letters, 0, n * sizeof(VxGeometry*));
      Destroy(t);
      return nullptr;
    }
    static const float kZero[6] = {};
    // Each occurrence takes its own reference, two for "AA". The unsigned cast keeps high codes
    // inside the table where char is signed: 0xE9 is slot 233, not -23.
    for (uint32_t i = 0; i < n; ++i) {
      VxGeometry* geo =
          t->font ? t->font->letters[static_cast<unsigned char>(t->text[i])] : nullptr;
      if (geo) VxGeometryAddRef(geo);
      t->letters[i] = geo;
      if (geo) {
        const VxVector& hi = geo->bounds.max;
        const VxVector& lo = geo->bounds.min;
        const float box[6] = {hi.x, hi.y, hi.z, lo.x, lo.y, lo.z};
        std::memcpy(t->boxes[i], box, sizeof box);
      } else {
        // A character without a letter still takes the mean box, so it leaves a gap in the line.
        std::memcpy(t->boxes[i], t->font ? t->font->averageBox : kZero, sizeof(float[6]));
      }
    }
  }
  Layout(t);
  return t;
}

VxHLDriver* CurrentDriver() {
  if (VxHLDriver* d = VxHLDGetCurrentDriver()) return d;
  return VxDriverManagerGetCurrentDriver();
}

void Render(Vx3DText* t) {
  // The font module may have closed while the text lives on. The font's opacity is then left
  // alone, but the letters are still drawn, as the text holds its own references on them.
  const bool fontLive = Vx3DFontIsLive(t->font) != 0;
  float saved = 1.0f;
  if (fontLive) {
    Vx3DFontGetOpacity(t->font, &saved);
    Vx3DFontSetOpacity(t->font, t->opacity);
  }
  VxHLDriver* driver = CurrentDriver();
  uint32_t depth = 0;
  bool changed = false;
  // The old compare mode is written back after the loop only if it could be read here and the
  // switch succeeded.
  if ((t->flags & vx3DTEXT_NO_DEPTH_TEST) && driver &&
      VxHLDGetRenderState(driver, vxRS_DEPTH_COMPARE, &depth) && depth != vxCMP_ALWAYS) {
    uint32_t always = vxCMP_ALWAYS;
    changed = VxHLDSetRenderState(driver, vxRS_DEPTH_COMPARE, &always) != 0;
  }
  for (uint32_t i = 0; i < t->length; ++i) {
    VxGeometry* geo = t->letters[i];
    if (!geo) continue;
    VxMatrix T, A, B;
    VxMatrixSetIdentity(&T);
    const VxVector at{t->positions[i][0], t->positions[i][1], t->positions[i][2]};
    VxMatrixTranslate(&T, &at, vxCOMBINE_REPLACE);
    // Offset first, then scale, then world: the scale spreads the letters as well as enlarging
    // them, so at scale 2 an offset of 1.25 becomes 2.5.
    VxMatrixMultiply(&T, &t->scale, &A);
    VxMatrixMultiply(&A, &t->frame.world, &B);
    uint32_t priority = vx3DTEXT_DEFAULT_PRIORITY;
    const bool hadPriority = VxGeometryGetRenderPriority(geo, &priority) != 0;
    VxGeometrySetRenderPriority(geo, t->renderPriority);
    VxFrameRenderGeometry(geo, &B);
    if (hadPriority) VxGeometrySetRenderPriority(geo, priority);
  }
  if (changed) VxHLDSetRenderState(driver, vxRS_DEPTH_COMPARE, &depth);
  if (fontLive) Vx3DFontSetOpacity(t->font, saved);
}

// Grows a box laid out {max, min} that the caller has already initialised; an empty text leaves
// both the box and the found flag alone.
void AddToBox(Vx3DText* t, float* box, uint32_t* found) {
  if (t->length == 0) return;
  VxMatrix m;
  VxMatrixMultiply(&t->scale, &t->frame.world, &m);
  VxVector corners[2] = {{t->box[3], t->box[4], t->box[5]}, {t->box[0], t->box[1], t->box[2]}};
  for (VxVector& p : corners) {
    VxTransformPointInPlace(&p, &m);
    const float v[3] = {p.x, p.y, p.z};
    for (int k = 0; k < 3; ++k) {
      if (v[k] > box[k]) box[k] = v[k];
      if (v[k] < box[3 + k]) box[3 + k] = v[k];
    }
  }
  if (found) *found = 1;
}

}  // namespace

int Vx3DTextSystemStart() {
  if (!Vx3DFontSystemOpen()) return 0;
  if (g.registered) return 1;
  // The kind is stored only after the registration succeeds, so a failed start leaves the old
  // state and can be repeated.
  uint32_t kind = 0;
  if (!VxFrameRegisterType(&kind, Vx3DTextFrameHandler)) return 0;
  g.kind = kind;
  g.registered = true;
  return 1;
}

int Vx3DTextSystemStop() {
  Vx3DFontSystemClose();
  return 1;
}

uint32_t Vx3DTextGetFrameType() { return g.kind; }

int Vx3DTextSetFlags(VxFrame* text, uint32_t flags) {
  Vx3DText* t = AsText(text);
  if (!t) return 0;
  t->flags = flags;
  Layout(t);
  return 1;
}

int Vx3DTextSetOpacity(VxFrame* text, float opacity) {
  Vx3DText* t = AsText(text);
  if (!t) return 0;
  t->opacity = opacity;
  return 1;
}

int Vx3DTextSetScale(VxFrame* text, const float scale[3]) {
  Vx3DText* t = AsText(text);
  if (!t || !scale) return 0;
  VxMatrixSetIdentity(&t->scale);
  t->scale.right.x = scale[0];
  t->scale.up.y = scale[1];
  t->scale.at.z = scale[2];
  // The axes are no longer those of the identity, so the flags may claim no more than a zero
  // translation.
  t->scale.flags = vxMATRIX_POSITION_ZERO;
  return 1;
}

intptr_t Vx3DTextFrameHandler(VxFrame* frame, uint32_t message, void* a, void* b) {
  auto* t = reinterpret_cast<Vx3DText*>(frame);
  switch (message) {
    case vxFRAMEMSG_OPEN:
      return 1;
    case vxFRAMEMSG_CLOSE:
      g.registered = false;
      return 1;
    case vxFRAMEMSG_CREATE:
      return reinterpret_cast<intptr_t>(
          Create(static_cast<const char*>(a), static_cast<Vx3DFont*>(b)));
    case vxFRAMEMSG_DESTROY:
      if (t) Destroy(t);
      return 1;
    case vxFRAMEMSG_RENDER:
      if (t) Render(t);
      return 1;
    case vxFRAMEMSG_ADD_TO_BOX:
      if (t && a) AddToBox(t, static_cast<float*>(a), static_cast<uint32_t*>(b));
      return 1;
    default:
      return message >= vxFRAMEMSG_STREAM_SIZE ? 0 : 1;
  }
}

// The cockpit's element types but the arrow (zearrow.cpp): text, sprite, clump, moving text
// and indicator, each one handler over a pool of its elements made at the type's open.
#include <strings.h>

#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxhld.h"
#include "engine/graphics/vximmmesh.h"
#include "engine/graphics/vxmaterial.h"
#include "engine/toolkits/text/vx25dfont.h"
#include "game/race/cockpit/ze2dtext.h"
#include "game/race/cockpit/zecockpit.h"
#include "game/race/cockpit/zerndutl.h"
#include "game/shell/zepreload.h"
#include "game/shell/zetime.h"

namespace {

// Answers cockpit messages for five kinds of element. Open makes a kind's pool, create takes a
// zeroed record and fills it from the descriptor, render draws it, destroy gives it back and close
// drops the pool, so open must come before create. Create answers with the record's address, or 0
// on failure. Sizes arrive in 640 x 480 units and are scaled to the screen, while text and sprite
// positions are read from the element header, which create leaves zeroed. Indicators add lit
// segments to a clump and leave its drawing to the clump handler.
constexpr uint32_t kPerBlock = 4;
constexpr float kPerWidth = 0.0015625f;      // 1 / 640
constexpr float kPerHeight = 0.0020833334f;  // 1 / 480
constexpr float kClumpDepthPastNear = 0.1f;
constexpr uint32_t kMovingTextFlags = vx25TEXT_CENTRE | vx25TEXT_MIDDLE;
constexpr uint32_t kScreenMeshFlags = 3;
constexpr uint32_t kQuadFlag = 2;

// Pixels per 640 x 480 unit: a screen 1280 wide gives 0.0015625 * 1280 = 2, so a half width of 16
// units becomes 32 pixels.
float ScaleX() { return kPerWidth * float(VxDriverManagerGetScreenWidth()); }
float ScaleY() { return kPerHeight * float(VxDriverManagerGetScreenHeight()); }

// A null record turns into 0, the create answer for failure, so the result of CreateIndicator can
// be passed through unchecked.
uintptr_t Answer(void* element) { return reinterpret_cast<uintptr_t>(element); }

// A type's pool, made at its open and destroyed at its close.
struct Pool {
  VxMemManager* pool = nullptr;
  uint32_t size;
  const char* label;

  // A second open keeps the pool it finds. Opens are not counted, so one Close ends the pool
  // however many came before it.
  uintptr_t Open() {
    if (!pool) pool = VX_MEM_MANAGER_CREATE(size, kPerBlock, label);
    return pool ? 1 : 0;
  }
  void Close() {
    if (pool) VxMemManagerDestroy(pool);
    pool = nullptr;
  }
  // Hands out a record cleared to zero, or null when the pool is closed or gives none. The
  // clearing matters: CreateIndicator counts frames up from the zeroed count, and FreeIndicator
  // tells by null which parts were made.
  template <typename T>
  T* Take() {
    if (!pool) return nullptr;
    auto* t = static_cast<T*>(VxMemManagerAllocate(pool));
    if (t) std::memset(static_cast<void*>(t), 0, sizeof(T));
    return t;
  }
  void Give(void* e) {
    if (pool && e) VxMemManagerFree(pool, e);
  }
};

Pool gTexts{nullptr, sizeof(ZeCptText), "Cockpit text elements"};
Pool gSprites{nullptr, sizeof(ZeCptSprite), "cockpit sprites"};
Pool gClumps{nullptr, sizeof(ZeCptClump), "Cockpit element clumps"};
Pool gMovingTexts{nullptr, sizeof(ZeCptMovingText), "Moving text memeory manager"};
Pool gIndicators{nullptr, sizeof(ZeCptIndicator), "Cockpit element indicators"};

VxImmMesh* gQuad = nullptr;  // the sprites' shared quad, per course

// Copies a fixed zeCPT_TEXT_SIZE bytes wherever the string ends, so the source must be an array of
// at least that size, not a short literal. Forcing the last byte to zero cuts a text that fills
// the array.
void CopyText(char* to, const char* from) {
  std::memcpy(to, from, zeCPT_TEXT_SIZE);
  to[zeCPT_TEXT_SIZE - 1] = '\0';
}

// Takes y before x throughout. The constant 1 lets the moving text's render return it directly as
// its "still flying" answer.
int DrawText(const char* text, float y, float x, float scaleY, float scaleX, uint32_t flags,
             uint32_t font) {
  const float position[2] = {y, x};
  const float scale[2] = {scaleY, scaleX};
  Vx25TextBegin();
  Ze2DTextDraw(text, position, scale, flags, font);
  Vx25TextEnd();
  return 1;
}

// ---- clump placement ----

void FillClump(ZeCptClump* c, VxClump* clump, float x, float y, float size) {
  c->clump = clump;
  // Points into the clump's own root frame, so it holds only as long as the clump does. Null makes
  // PlaceClump leave the clump where it is.
  c->model = clump && clump->root ? &clump->root->model : nullptr;
  c->x = x;
  c->y = y;
  c->size = size;
}

VxVector Scaled(const VxVector& v, float s) { return {v.x * s, v.y * s, v.z * s}; }

// Puts the clump in front of the active camera, centred on the element's screen point.
void PlaceClump(ZeCptClump* c) {
  VxFrame* camera = VxCameraGetActive();
  const VxCameraData* data = camera ? VxCameraGetData(camera) : nullptr;
  // The projection scale is a divisor below; without a camera, a root frame or a usable scale the
  // last placement stays.
  if (!data || !c->model || data->projectionScale == 0.0f) return;
  const float f = data->projectionScale;
  // A little past the near plane, so that the clump's centre is not clipped and little of the
  // scene can come in front of it.
  const float d = data->nearDist + kClumpDepthPastNear;
  const float px = c->x * ScaleX(), py = c->y * ScaleY();
  // Turns pixels from the viewport's centre into world units at depth d. With a 640-wide screen
  // and viewport, f = 500 and d = 1, x = 420 gives (420 - 320) / 500 = 0.2.
  const float offX = (px - data->viewport[2] * 0.5f) / f * d;
  const float offY = (py - data->viewport[3] * 0.5f) / f * d;
  // One scale, the horizontal one, serves all three axes, so the clump keeps its proportions on a
  // screen that is not 4:3.
  const float s = c->size * ScaleX() / f * d;
  const VxMatrix& w = camera->world;
  VxMatrix* m = c->model;
  // Negating both right and at is a half turn about up: the clump faces back at the camera, and
  // the axes keep their handedness, which negating one alone would flip.
  m->right = Scaled(w.right, -1.0f);
  m->up = w.up;
  m->at = Scaled(w.at, -1.0f);
  // The offsets are subtracted because x and y grow against the camera's right and up axes here: a
  // larger y puts the clump lower.
  m->pos = {w.pos.x + d * w.at.x - offX * w.right.x - offY * w.up.x,
            w.pos.y + d * w.at.y - offX * w.right.y - offY * w.up.y,
            w.pos.z + d * w.at.z - offX * w.right.z - offY * w.up.z};
  // The matrix now holds a turn and a position, so flags that promise neither would let matrix
  // code skip them.
  m->flags = uint8_t(m->flags & ~(vxMATRIX_ROTATION_IDENTITY | vxMATRIX_POSITION_ZERO));
  // Scaling comes after the position is set and touches the axes alone, so size does not move the
  // clump's centre.
  m->right = Scaled(m->right, s);
  m->up = Scaled(m->up, s);
  m->at = Scaled(m->at, s);
  m->changed = 1;
}

// Placement must precede the update and the draw, or they would work with the matrix of the
// previous frame. The camera may move between frames, so this is done at every render.
uintptr_t RenderClump(ZeCptClump* c) {
  if (!c->clump) return 1;
  PlaceClump(c);
  VxClumpUpdate(c->clump);
  VxClumpRender(c->clump);
  return 1;
}

// ---- indicator ----

struct IndicatorBuild {
  ZeCptIndicator* ind;
  uint32_t frames;
};

// The kind must be checked before the cast: other frames are not VxGeometryFrame records.
VxGeometry* GeometryOf(VxFrame* f) {
  if (!f || f->kind != vxFRAME_KIND_GEOMETRY) return nullptr;
  return reinterpret_cast<VxGeometryFrame*>(f)->geometry;
}

// Counts a geometry frame even if its geometry is null. The total sizes the segment array and is
// the bound for segment numbers, so both walks must see the same clump.
int CountGeometryFrames(VxFrame* f, void* a, void*) {
  if (f && f->kind == vxFRAME_KIND_GEOMETRY) ++*static_cast<uint32_t*>(a);
  return vxWALK_CONTINUE;
}

// A decimal segment number below count, or -1.
int64_t SegmentNumber(const char* name, uint32_t count) {
  // With count 12, "0" gives 0, "007" gives 7 and "11" gives 11, while "12", "3a" and an empty
  // name give -1.
  if (!name[0]) return -1;
  uint64_t n = 0;
  for (const char* p = name; *p; ++p) {
    if (*p < '0' || *p > '9') return -1;
    n = n * 10 + uint64_t(*p - '0');
    // Checked at each digit, which also keeps a very long name from overflowing n.
    if (n >= count) return -1;
  }
  return int64_t(n);
}

// Second walk of CreateIndicator: picks up the two looks and files each numbered frame's geometry
// under its number. A bad name is reported and skipped, not fatal, and leaves a null slot that
// SetLook passes over.
int TakeSegment(VxFrame* f, void* a, void*) {
  auto* ind = static_cast<ZeCptIndicator*>(a);
  VxGeometry* g = GeometryOf(f);
  if (f->kind != vxFRAME_KIND_GEOMETRY) return vxWALK_CONTINUE;
  // The looks come from the first materials met, segment or not.
  if (g)
    for (uint32_t i = 0; i < g->meshCount; ++i) {
      VxMaterial* m = g->meshes[i].material;
      if (!m) continue;
      // A reference to whichever slot the name selects: "default" in any case is the unlit look,
      // any other name the lit one. The first material met for a slot keeps it.
      VxMaterial*& look = strcasecmp(m->name, "default") == 0 ? ind->unlit : ind->lit;
      if (!look) {
        look = m;
        // The indicator holds its own reference, since SetLook drops those of the meshes and a
        // look may at times be on no mesh at all.
        VxMaterialAddRef(m);
      }
    }
  const int64_t index = SegmentNumber(f->name, ind->count);
  if (index < 0) {
    VxErrorReport("Cockpit indicator: frame '%s' is not a segment number", f->name);
    return vxWALK_CONTINUE;
  }
  if (!g) return vxWALK_CONTINUE;
  // Two names may give one number, such as "1" and "01"; the later frame then takes the slot.
  ind->geometries[index] = g;
  for (uint32_t i = 0; i < g->meshCount; ++i)
    g->meshes[i].renderPriority = zeRENDERPRIORITY_INDICATOR;
  return vxWALK_CONTINUE;
}

// Swaps the material on every mesh of a segment, one reference per mesh. A null geometry, from a
// number no frame carried, is ignored.
void SetLook(VxGeometry* g, VxMaterial* look) {
  if (!g || !look) return;
  for (uint32_t i = 0; i < g->meshCount; ++i) {
    VxMesh& mesh = g->meshes[i];
    if (mesh.material == look) continue;
    // The new reference is taken before the old one is dropped, and the mesh already points at the
    // new look when the old material may go.
    VxMaterialAddRef(look);
    VxMaterial* old = mesh.material;
    mesh.material = look;
    if (old) VxMaterialDestroy(&old);
  }
}

// Also the way out for a half-built indicator, hence the null checks. The clump is left to its
// owner, and its meshes keep the references they hold.
void FreeIndicator(ZeCptIndicator* ind) {
  if (ind->lit) VxMaterialDestroy(&ind->lit);
  if (ind->unlit) VxMaterialDestroy(&ind->unlit);
  if (ind->geometries) VxMemFree(ind->geometries);
  ind->geometries = nullptr;
  gIndicators.Give(ind);
}

// Walks the clump twice: the first pass gives the count, which must be known before the array is
// made and before SegmentNumber can judge a name. Each failure after the record is taken goes
// through FreeIndicator.
ZeCptIndicator* CreateIndicator(const ZeCockpitElementDesc* desc) {
  VxClump* clump = desc->indicator.clump;
  if (!clump || !clump->root) {
    VxErrorReport("Cockpit indicator: no clump");
    return nullptr;
  }
  auto* ind = gIndicators.Take<ZeCptIndicator>();
  if (!ind) return nullptr;
  FillClump(&ind->clump, clump, desc->indicator.x, desc->indicator.y, desc->indicator.size);
  ZeClumpSetUnlit(clump);
  VxClumpUpdate(clump);
  VxClumpForAllFrames(clump, CountGeometryFrames, &ind->count, nullptr);
  // A clump with no geometry frames gets no array; the second walk then finds no looks and the
  // check below rejects it.
  if (ind->count) {
    ind->geometries = static_cast<VxGeometry**>(VX_MEM_ALLOCATE(
        ind->count * uint32_t(sizeof(VxGeometry*)), "array of indicator geometries"));
    if (!ind->geometries) {
      FreeIndicator(ind);
      return nullptr;
    }
    std::memset(ind->geometries, 0, ind->count * sizeof(VxGeometry*));
  }
  VxClumpForAllFrames(clump, TakeSegment, ind, nullptr);
  if (!ind->lit || !ind->unlit) {
    VxErrorReport("Cockpit indicator: the clump lacks the lit or the \"default\" look");
    FreeIndicator(ind);
    return nullptr;
  }
  VxMaterialSetOpacity(ind->lit, desc->indicator.litOpacity);
  VxMaterialSetOpacity(ind->unlit, desc->indicator.defaultOpacity);
  ind->value = 0.0f;
  ind->litCount = 0;
  // TickIndicator touches just the segments that change, so the meshes must start out agreeing
  // with litCount 0.
  for (uint32_t i = 0; i < ind->count; ++i) SetLook(ind->geometries[i], ind->unlit);
  return ind;
}

// Rounds value times count to the nearest segment. With 10 segments, 0.36 gives 4.1, so 4 are lit;
// a drop to 0.2 gives 2.5, so 2 are lit and only segments 2 and 3 are changed.
void TickIndicator(ZeCptIndicator* ind) {
  float v = float(ind->count) * ind->value + 0.5f;
  if (!(v >= 0.0f)) v = 0.0f;  // NaN as well
  // Compared as floats before the cast, because converting a float too large for uint32_t is
  // undefined.
  uint32_t lit = v >= float(ind->count) ? ind->count : uint32_t(v);
  if (lit > ind->count) lit = ind->count;
  // The range between the old and new count is half open and empty when nothing changed, so a
  // steady value costs no material swaps.
  const uint32_t from = lit < ind->litCount ? lit : ind->litCount;
  const uint32_t to = lit < ind->litCount ? ind->litCount : lit;
  for (uint32_t i = from; i < to; ++i) SetLook(ind->geometries[i], i < lit ? ind->lit : ind->unlit);
  ind->litCount = lit;
}

// ---- sprite quad ----

void CreateQuad() {
  // A quad left from an earlier course start is kept, not made twice.
  if (gQuad) return;
  gQuad = VxImmMeshCreate(4, 1, 2);
  if (!gQuad) {
    VxErrorReport("Cockpit sprites: the quad cannot be made");
    return;
  }
  gQuad->flags |= kQuadFlag;
  VxImmMeshSetColor(gQuad, 0xFFFFFFFF);
  VxImmMeshSetSpecular(gQuad, 0xFF000000);
  VxImmMeshSetAlpha(gQuad, 1.0f);
  VxImmMeshSetRenderPriority(gQuad, zeRENDERPRIORITY_COCKPIT);
  const VxTexCoord uv[4] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (uint32_t i = 0; i < 4; ++i) {
    gQuad->positions[i] = {0, 0, 1.0f};
    gQuad->texChannels[0][i] = uv[i];
  }
  // Corner 1 lies at high x, corner 2 at high y and corner 3 at both. The two triangles share the
  // edge 1-2 and wind the same way.
  const uint16_t tri[6] = {0, 2, 1, 2, 3, 1};
  std::memcpy(gQuad->triangles, tri, sizeof tri);
}

// Rewrites the one shared quad for this sprite, so it must be drawn before the next sprite
// overwrites it. The header position is the centre in pixels: x = 100 with half width 16 spans 84
// to 116. Without a quad nothing is drawn.
uintptr_t RenderSprite(ZeCptSprite* s) {
  if (!gQuad) return 1;
  const float x = s->header.x, y = s->header.y, w = s->halfWidth, h = s->halfHeight;
  gQuad->positions[0] = {x - w, y - h, 1.0f};
  gQuad->positions[1] = {x + w, y - h, 1.0f};
  gQuad->positions[2] = {x - w, y + h, 1.0f};
  gQuad->positions[3] = {x + w, y + h, 1.0f};
  VxImmMeshSetMaterial(gQuad, s->material);
  VxHLDRenderScreenMesh(gQuad, kScreenMeshFlags);
  return 1;
}

uintptr_t PreloadMaterial(VxMaterial* m) {
  if (m) ZePreloadTextureSet(m->textures, m->textureCount);
  return 1;
}

}  // namespace

// The cast means something only for messages sent to an existing element; open, close and create
// do not touch it.
uintptr_t _ZeCptTxtCallBack(ZeCockpitElement* e, uint32_t message, void* arg, uint32_t) {
  auto* t = reinterpret_cast<ZeCptText*>(e);
  switch (message) {
    case zeCPTMSG_OPEN:
      return gTexts.Open();
    case zeCPTMSG_CLOSE:
      gTexts.Close();
      return 1;
    case zeCPTMSG_CREATE: {
      const auto* desc = static_cast<const ZeCockpitElementDesc*>(arg);
      auto* n = gTexts.Take<ZeCptText>();
      if (!desc || !n) return 0;
      n->font = desc->text.font;
      n->flags = desc->text.flags;
      CopyText(n->text, desc->text.text);
      // Scaled once, at creation: a later change of screen size does not reach this text, whereas
      // a clump is measured again at every render.
      n->scaleY = desc->text.scaleY * ScaleY();
      n->scaleX = desc->text.scaleX * ScaleX();
      return Answer(n);
    }
    case zeCPTMSG_DESTROY:
      gTexts.Give(t);
      return 1;
    case zeCPTMSG_RENDER:
      t->text[zeCPT_TEXT_SIZE - 1] = '\0';  // whatever its owner wrote
      if (t->text[0]) DrawText(t->text, e->y, e->x, t->scaleY, t->scaleX, t->flags, t->font);
      return 1;
    default:
      return 1;
  }
}

uintptr_t _ZeCptSprCallBack(ZeCockpitElement* e, uint32_t message, void* arg, uint32_t) {
  auto* s = reinterpret_cast<ZeCptSprite*>(e);
  switch (message) {
    case zeCPTMSG_OPEN:
      return gSprites.Open();
    case zeCPTMSG_CLOSE:
      gSprites.Close();
      return 1;
    // The quad lives from course start to course end, apart from the pool; outside that span
    // sprites exist but draw nothing.
    case zeCPTMSG_COURSE_INIT:
      CreateQuad();
      return 1;
    case zeCPTMSG_COURSE_UNINIT:
      if (gQuad) VxImmMeshDestroy(&gQuad);
      gQuad = nullptr;
      return 1;
    case zeCPTMSG_CREATE: {
      const auto* desc = static_cast<const ZeCockpitElementDesc*>(arg);
      auto* n = gSprites.Take<ZeCptSprite>();
      if (!desc || !n) return 0;
      n->halfHeight = desc->sprite.halfHeight * ScaleY();
      n->halfWidth = desc->sprite.halfWidth * ScaleX();
      n->material = desc->sprite.material;
      // The sprite shares the material and holds a reference until its destroy, so the giver may
      // drop its own.
      if (n->material) VxMaterialAddRef(n->material);
      return Answer(n);
    }
    case zeCPTMSG_DESTROY:
      if (s->material) VxMaterialDestroy(&s->material);
      gSprites.Give(s);
      return 1;
    case zeCPTMSG_RENDER:
      return RenderSprite(s);
    case zeCPTMSG_PRELOAD:
      return PreloadMaterial(s->material);
    default:
      return 1;
  }
}

// Serves indicators too, for the messages their handler does not take, so what it does on render
// and preload must suit both records.
uintptr_t _ZeCptClpCallBack(ZeCockpitElement* e, uint32_t message, void* arg, uint32_t) {
  auto* c = reinterpret_cast<ZeCptClump*>(e);
  switch (message) {
    case zeCPTMSG_OPEN:
      return gClumps.Open();
    case zeCPTMSG_CLOSE:
      gClumps.Close();
      return 1;
    case zeCPTMSG_CREATE: {
      const auto* desc = static_cast<const ZeCockpitElementDesc*>(arg);
      auto* n = gClumps.Take<ZeCptClump>();
      if (!desc || !n) return 0;
      FillClump(n, desc->clump.clump, desc->clump.x, desc->clump.y, desc->clump.size);
      return Answer(n);
    }
    case zeCPTMSG_DESTROY:
      gClumps.Give(c);  // the clump is its owner's
      return 1;
    case zeCPTMSG_RENDER:
      return RenderClump(c);
    case zeCPTMSG_PRELOAD:
      if (c->clump) ZePreloadClump(c->clump);
      return 1;
    default:
      return 1;
  }
}

uintptr_t _ZeMvTextCallBack(ZeCockpitElement* e, uint32_t message, void* arg, uint32_t) {
  auto* t = reinterpret_cast<ZeCptMovingText*>(e);
  switch (message) {
    case zeCPTMSG_OPEN:
      return gMovingTexts.Open();
    case zeCPTMSG_CLOSE:
      gMovingTexts.Close();
      return 1;
    case zeCPTMSG_CREATE: {
      const auto* desc = static_cast<const ZeCockpitElementDesc*>(arg);
      auto* n = gMovingTexts.Take<ZeCptMovingText>();
      if (!desc || !n) return 0;
      const auto& m = desc->movingText;
      n->font = m.font;
      CopyText(n->text, m.text);
      n->startScaleY = m.startScaleY * ScaleY();
      n->startScaleX = m.startScaleX * ScaleX();
      // A flight of no time would divide by zero: it takes a millisecond.
      n->duration = m.duration ? m.duration : 1;
      n->end = m.end;
      n->start = ZeTimeGetTime();
      // Position moves by coefficient * elapsed² / 2, which with this k is distance * (elapsed /
      // duration)²: a start from rest that speeds up. For 100 pixels in 1000 ms, 500 ms gives 25
      // and 1000 ms gives 100. The 64-bit product keeps durations above 65535 from overflowing.
      const float k = 2.0f / float(uint64_t(n->duration) * n->duration);
      n->positionCoefY = k * (m.endY - desc->y);
      n->positionCoefX = k * (m.endX - desc->x);
      n->scaleCoefY = k * (m.endScaleY - m.startScaleY);
      n->scaleCoefX = k * (m.endScaleX - m.startScaleX);
      return Answer(n);
    }
    case zeCPTMSG_DESTROY:
      // Runs however the flight ended, by arrival or by removal, and before the record is given
      // back, so the callback still gets a live element.
      if (t->end) t->end(e, 0, 0);
      gMovingTexts.Give(t);
      return 1;
    case zeCPTMSG_RENDER: {
      const uint32_t elapsed = ZeTimeGetTime() - t->start;
      // 0 says the flight is over. At exactly the duration the text is still drawn, at its end
      // point.
      if (elapsed > t->duration) return 0;
      const float half = float(elapsed) * float(elapsed) * 0.5f;
      return DrawText(t->text, e->y + t->positionCoefY * half, e->x + t->positionCoefX * half,
                      t->startScaleY + t->scaleCoefY * half, t->startScaleX + t->scaleCoefX * half,
                      kMovingTextFlags, t->font);
    }
    default:
      return 1;
  }
}

uintptr_t _ZeCptIndCallBack(ZeCockpitElement* e, uint32_t message, void* arg, uint32_t value) {
  auto* ind = reinterpret_cast<ZeCptIndicator*>(e);
  switch (message) {
    case zeCPTMSG_OPEN:
      return gIndicators.Open();
    case zeCPTMSG_CLOSE:
      gIndicators.Close();
      return 1;
    case zeCPTMSG_CREATE: {
      const auto* desc = static_cast<const ZeCockpitElementDesc*>(arg);
      return desc ? Answer(CreateIndicator(desc)) : 0;
    }
    case zeCPTMSG_DESTROY:
      FreeIndicator(ind);
      return 1;
    // The lit count follows value here and not at render, so a new value shows after the next
    // tick.
    case zeCPTMSG_TICK:
      TickIndicator(ind);
      return 1;
    default:
      // Render and preload go on to the clump handler, which reads the same address as a
      // ZeCptClump; the indicator's clump must therefore stay at the front of its record. Destroy
      // must not get there, as it would give the record to the wrong pool.
      return _ZeCptClpCallBack(e, message, arg, value);
  }
}

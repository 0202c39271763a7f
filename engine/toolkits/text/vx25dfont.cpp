/*
 * Cuts letters out of a clump's textured quads and queues strings of them as screen-space quads in
 * a fixed set of immediate meshes, one material to a mesh. Creating a font measures each letter
 * frame and binds its material to a batch; printing appends four vertices per letter to a batch;
 * drawing hands the filled batches to the renderer. All calls share one module state, so the
 * system is opened first, and a frame of text runs begin, prints, draw. Drawing leaves the batches
 * filled; the next begin empties them and gives back those borrowed for overflow.
 */
#include "engine/toolkits/text/vx25dfont.h"

#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxhld.h"
#include "engine/toolkits/text/vx3dfont.h"

namespace {

// 48 quads make 192 vertices and 96 triangles, so the vertex indices fit the 16 bits of the
// triangle list.
constexpr uint32_t kBatchVertices = 4 * vx25TEXT_BATCH_QUADS;
constexpr uint32_t kBatchTriangles = 2 * vx25TEXT_BATCH_QUADS;

struct State {
  bool opened = false;
  VxMemManager* fonts = nullptr;
  VxMemManager* letters = nullptr;
  // A slot keeps its mesh from open to close; a null material marks the mesh as free to bind.
  VxImmMesh* batches[vx25TEXT_BATCHES] = {};
  // Batches bound for this frame only, to a material whose own batch filled up.
  bool overflow[vx25TEXT_BATCHES] = {};
  uint32_t drawFlags = vx25DRAW_UNCLIPPED;  // of the last draw, for a batch drawn early
} g;

// The triangle indices are written once for the full capacity, so printing only fills vertices and
// raises the counts. Quad 1, for example, owns vertices 4 to 7 and the triangles 4, 5, 7 and 5, 6,
// 7.
VxImmMesh* MakeBatch(uint32_t priority, uint32_t width, uint32_t height) {
  VxImmMesh* b = VxImmMeshCreate(kBatchVertices, 1, kBatchTriangles);
  if (!b) return nullptr;
  for (uint32_t q = 0; q < vx25TEXT_BATCH_QUADS; ++q) {
    const uint16_t v = uint16_t(4 * q);
    const uint16_t tri[6] = {
        v, uint16_t(v + 1), uint16_t(v + 3), uint16_t(v + 1), uint16_t(v + 2), uint16_t(v + 3)};
    std::memcpy(&b->triangles[6 * q], tri, sizeof tri);
  }
  for (uint32_t i = 0; i < kBatchVertices; ++i) {
    // Printing writes only x and y, so the z of 1 set here stays for the life of the batch.
    b->positions[i] = VxVector{0.0f, 0.0f, 1.0f};
    b->texChannels[0][i] = VxTexCoord{0.0f, 0.0f};
  }
  VxImmMeshSetColor(b, 0xFFFFFFFF);
  VxImmMeshSetSpecular(b, 0xFF000000);
  VxImmMeshSetAlpha(b, 1.0f);
  b->flags |= vxIMMMESH_TRANSLUCENT;
  VxImmMeshSetRenderPriority(b, priority);
  // The bounds cover the whole screen as it was at open and are flagged valid; they are not
  // refitted to the letters queued later.
  b->bounds = VxBoundingVolume{};
  b->bounds.flags = vxHLD_SCREEN_BOUNDS_VALID;
  b->bounds.max = VxVector{float(width), float(height), 1.0f};
  b->bounds.min = VxVector{0.0f, 0.0f, 1.0f};
  b->material = nullptr;
  b->vertexCount = 0;
  b->triangleCount = 0;
  return b;
}

// Only the counts go back to zero; the indices, the depth and the material stay for the next use.
void Empty(VxImmMesh* b) {
  b->vertexCount = 0;
  b->triangleCount = 0;
}

// The font's own batch of the material (not one bound for a frame's overflow).
int BatchOf(const VxMaterial* m) {
  for (uint32_t i = 0; i < vx25TEXT_BATCHES; ++i)
    if (g.batches[i] && !g.overflow[i] && g.batches[i]->material == m) return int(i);
  return -1;
}

int FreeBatch() {
  for (uint32_t i = 0; i < vx25TEXT_BATCHES; ++i)
    if (g.batches[i] && !g.overflow[i] && !g.batches[i]->material) return int(i);
  return -1;
}

// Answering 2 lets the pool walk go on. The records are not freed here, as the whole pool is
// destroyed right after the walk.
int DropLetterMaterial(void* element, void*) {
  auto* l = static_cast<Vx25Letter*>(element);
  if (l->material) VxMaterialDestroy(&l->material);
  return 2;
}

// The font's slot still points to the record afterwards, so the callers overwrite or clear it at
// once.
void FreeLetter(Vx25Letter* l) {
  if (l->material) VxMaterialDestroy(&l->material);
  l->tag = 0;
  VxMemManagerFree(g.letters, l);
}

struct FontWalk {
  Vx25Font* font;
};

// Frame walk callback: turns one geometry frame with a letter name into a letter of the font.
// Frames that do not qualify are passed over without ending the walk.
int MakeLetter(VxFrame* frame, void* a, void*) {
  auto* w = static_cast<FontWalk*>(a);
  if (frame->kind != vxFRAME_KIND_GEOMETRY) return vxWALK_CONTINUE;
  const VxGeometry* geo = reinterpret_cast<VxGeometryFrame*>(frame)->geometry;
  uint32_t code = 0;
  if (!geo || !Vx3DFontGetLetterCode(frame->name, &code)) return vxWALK_CONTINUE;
  // A letter is the first four vertices of the first mesh; a cut quad is passed over.
  if (!geo->meshes || geo->meshCount == 0) return vxWALK_CONTINUE;
  const VxMesh& mesh = geo->meshes[0];
  if (mesh.vertexCount < 4 || !mesh.positions || !mesh.material) return vxWALK_CONTINUE;
  auto* l = static_cast<Vx25Letter*>(VxMemManagerAllocate(g.letters));
  if (!l) return vxWALK_STOP;  // the pool is exhausted: the letters made so far stay
  std::memset(l, 0, sizeof *l);
  float x[4], y[4], u[4] = {}, v[4] = {};
  const VxTexCoord* uv = mesh.texChannelCount > 0 ? mesh.texChannels[0] : nullptr;
  for (int i = 0; i < 4; ++i) {
    VxVector p = mesh.positions[i];
    VxTransformPointInPlace(&p, &frame->world);
    x[i] = p.x;
    y[i] = p.y;
    if (uv) {
      u[i] = uv[i].u;
      v[i] = uv[i].v;
    }
  }
  // Corner 0 starts the lowest edge; a quad without one strictly lowest starts at vertex 0.
  int first = 0;
  // An edge counts as lowest when its higher end lies below both other corners. With y values 10,
  // 0, 0, 10 the edge from vertex 0 fails, and the edge from vertex 1 has 0 below 10 and 10, so
  // first becomes 1.
  for (int i = 0; i < 4; ++i) {
    const float a0 = y[i], a1 = y[(i + 1) % 4], c = y[(i + 2) % 4], d = y[(i + 3) % 4];
    const float low = a0 > a1 ? a0 : a1;
    if (low < c && low < d) {
      first = i;
      break;
    }
  }
  for (int k = 0; k < 4; ++k) {
    const int i = (first + k) % 4;
    // The y difference is reversed because screen y grows downwards. A quad 6 wide and 10 high,
    // listed anticlockwise, gives the (y, x) corners (0, 0), (0, 6), (-10, 6), (-10, 0), hence an
    // advance of 6 and a height of 10.
    l->corners[k] = Vx25Corner{y[first] - y[i], x[i] - x[first], u[i], v[i]};
  }
  l->tag = vx25LETTER_TAG;
  l->advance = l->corners[1].x;
  l->height = -l->corners[3].y;
  // The new letter takes its reference before an earlier letter of the same code drops its own, so
  // a material used by both survives the swap.
  VxMaterialAddRef(mesh.material);
  l->material = mesh.material;
  // A later frame of the same code replaces the earlier letter.
  if (w->font->letters[code]) FreeLetter(w->font->letters[code]);
  w->font->letters[code] = l;
  return vxWALK_CONTINUE;
}

// The address is looked up among the pool's elements first and the tag read only after a match, so
// a stale pointer is compared but not dereferenced.
bool LiveFont(const Vx25Font* font) {
  if (!g.opened || !font) return false;
  struct Find {
    const Vx25Font* font;
    bool found;
  } f{font, false};
  VxMemManagerForAll(
      g.fonts,
      [](void* e, void* user) {
        auto* s = static_cast<Find*>(user);
        if (e != s->font) return 2;
        s->found = true;
        return 1;
      },
      &f);
  return f.found && font->tag == vx25FONT_TAG;
}

// Letters of every font on the batch lose it.
void ForgetBatch(VxImmMesh* batch) {
  VxMemManagerForAll(
      g.letters,
      [](void* e, void* user) {
        auto* l = static_cast<Vx25Letter*>(e);
        if (l->batch == user) l->batch = nullptr;
        return 2;
      },
      batch);
}

// A batch with room for one more quad of the letter, or null.
VxImmMesh* RoomFor(const Vx25Letter* l) {
  // Tries the letter's own batch, then an overflow batch already bound to the material, then a
  // free one, and draws early only as the last resort.
  VxImmMesh* own = l->batch;
  if (!own || own->material != l->material) return nullptr;
  // The last quad goes in at 188 vertices; at 192 the batch is full.
  if (own->vertexCount + 4 <= kBatchVertices) return own;
  for (uint32_t i = 0; i < vx25TEXT_BATCHES; ++i) {
    VxImmMesh* b = g.batches[i];
    if (b && g.overflow[i] && b->material == l->material && b->vertexCount + 4 <= kBatchVertices)
      return b;
  }
  const int free = FreeBatch();
  if (free >= 0) {
    VxImmMesh* b = g.batches[free];
    VxImmMeshSetMaterial(b, l->material);
    // The flag hides the batch from BatchOf and FreeBatch, so no font gets bound to a batch that
    // the next begin takes away.
    g.overflow[free] = true;
    Empty(b);
    return b;
  }
  // No batch left: what the full one holds is drawn now.
  VxHLDRenderScreenMesh(own, g.drawFlags);
  // Without this the quads just drawn would be drawn again by the next Vx25TextDraw.
  Empty(own);
  return own;
}

// Each step tests for null, so this also clears up after an open that failed halfway. The letters
// give up their materials before their pool goes, since the references are recorded only there.
void Close() {
  for (uint32_t i = 0; i < vx25TEXT_BATCHES; ++i) {
    if (g.batches[i]) VxImmMeshDestroy(&g.batches[i]);
    g.overflow[i] = false;
  }
  if (g.letters) {
    VxMemManagerForAll(g.letters, DropLetterMaterial, nullptr);
    VxMemManagerDestroy(g.letters);
    g.letters = nullptr;
  }
  if (g.fonts) VxMemManagerDestroy(g.fonts);
  g.fonts = nullptr;
  g.opened = false;
}

}  // namespace

int Vx25TextSystemOpen(uint32_t renderPriority) {
  if (g.opened) return 1;
  g.opened = true;
  g.drawFlags = vx25DRAW_UNCLIPPED;
  g.fonts = VX_MEM_MANAGER_CREATE(sizeof(Vx25Font), 4, "25DFont");
  g.letters = VX_MEM_MANAGER_CREATE(sizeof(Vx25Letter), 1024, "25DLetters");
  bool ok = g.fonts && g.letters;
  const uint32_t width = VxDriverManagerGetScreenWidth(), height = VxDriverManagerGetScreenHeight();
  for (uint32_t i = 0; ok && i < vx25TEXT_BATCHES; ++i) {
    g.batches[i] = MakeBatch(renderPriority + i, width, height);
    g.overflow[i] = false;
    ok = g.batches[i] != nullptr;
  }
  if (!ok) {
    // Nothing half-made stays, so that a later open tries again.
    VxErrorReport("2.5D text: unable to create the letter pools and batches");
    Close();
    return 0;
  }
  return 1;
}

int Vx25TextSystemClose() {
  if (g.opened) Close();
  return 1;
}

int Vx25TextSystemIsOpen() { return g.opened ? 1 : 0; }

Vx25Font* Vx25FontCreate(VxClump* clump) {
  if (!g.opened || !clump) return nullptr;
  auto* font = static_cast<Vx25Font*>(VxMemManagerAllocate(g.fonts));
  if (!font) return nullptr;
  std::memset(font, 0, sizeof *font);
  font->tag = vx25FONT_TAG;
  // MakeLetter reads the world matrices of the frames, so they are brought up to date before the
  // walk.
  VxClumpUpdate(clump);
  FontWalk walk{font};
  VxClumpForAllFrames(clump, MakeLetter, &walk, nullptr);
  float sum = 0.0f;
  uint32_t n = 0;
  for (const Vx25Letter* l : font->letters) {
    if (!l) continue;
    sum += l->advance;
    ++n;
  }
  // Stands in for the advance of characters without a letter: advances of 6 and 10 give 8.
  font->averageAdvance = n ? sum / float(n) : 0.0f;
  for (Vx25Letter* l : font->letters) {
    if (!l) continue;
    // Binding waits until the walk is over, so a letter replaced by a later frame takes no batch.
    // Letters with the same material share one batch, even across fonts.
    int b = BatchOf(l->material);
    if (b < 0) {
      b = FreeBatch();
      if (b < 0) break;  // every batch taken: this letter and the later ones have none
      VxImmMeshSetMaterial(g.batches[b], l->material);
      Empty(g.batches[b]);
    }
    l->batch = g.batches[b];
  }
  return font;
}

int Vx25FontDestroy(Vx25Font** font) {
  if (!font) return 1;
  Vx25Font* f = *font;
  *font = nullptr;
  if (!LiveFont(f)) return 1;
  for (Vx25Letter*& l : f->letters) {
    if (!l) continue;
    // The first letter of a material frees the batch and drops any text queued in it; later
    // letters of that material then find no batch and are only freed themselves.
    const int b = BatchOf(l->material);
    if (b >= 0) {
      VxImmMesh* batch = g.batches[b];
      VxImmMeshSetMaterial(batch, nullptr);
      Empty(batch);
      ForgetBatch(batch);
    }
    FreeLetter(l);
    l = nullptr;
  }
  f->tag = 0;
  VxMemManagerFree(g.fonts, f);
  return 1;
}

int Vx25FontLoadTextures(Vx25Font* font) {
  if (!LiveFont(font)) return 0;
  const VxMaterial* last = nullptr;
  for (const Vx25Letter* l : font->letters) {
    // Only runs of one material are skipped: letters on materials A, A, B, A make three load
    // calls.
    if (!l || !l->material || l->material == last) continue;
    last = l->material;
    VxHLDLoadMaterialTextures(l->material);
  }
  return 1;
}

int Vx25TextBegin() {
  for (uint32_t i = 0; i < vx25TEXT_BATCHES; ++i) {
    if (!g.batches[i]) continue;
    Empty(g.batches[i]);
    // A font's own batches keep their material, because its letters go on pointing to them.
    if (g.overflow[i]) {
      VxImmMeshSetMaterial(g.batches[i], nullptr);
      g.overflow[i] = false;
    }
  }
  return 1;
}

float Vx25TextGetWidth(const Vx25TextPrintDesc* desc) {
  if (!desc || !desc->font || !desc->text) return 0.0f;
  const Vx25Font* f = desc->font;
  const float sx = desc->scale ? desc->scale[1] : 1.0f;
  float w = 0.0f;
  for (const char* c = desc->text; *c; ++c) {
    // The cast keeps characters above 127 in the range 128 to 255 instead of turning them into
    // negative indices.
    const Vx25Letter* l = f->letters[static_cast<unsigned char>(*c)];
    w += (l ? l->advance : f->averageAdvance) * sx;
  }
  return w;
}

// Measures the whole string first, because the alignment needs its width and height before the
// first letter can be placed.
int Vx25TextPrint(const Vx25TextPrintDesc* desc) {
  if (!g.opened || !desc || !desc->font || !desc->text || !desc->position ||
      desc->font->tag != vx25FONT_TAG)
    return 0;
  const Vx25Font* f = desc->font;
  const float sy = desc->scale ? desc->scale[0] : 1.0f;
  const float sx = desc->scale ? desc->scale[1] : 1.0f;
  float width = 0.0f, height = 0.0f;
  for (const char* c = desc->text; *c; ++c) {
    const Vx25Letter* l = f->letters[static_cast<unsigned char>(*c)];
    width += l ? l->advance : f->averageAdvance;
    if (l && l->height > height) height = l->height;
  }
  width *= sx;
  height *= sy;
  float y = desc->position[0], x = desc->position[1];
  // With x at 320 and a width of 48, centred text starts at 296 and text ending at x starts at
  // 272.
  switch (desc->flags & 7) {
    case vx25TEXT_CENTRE:
      x -= width / 2.0f;
      break;
    case vx25TEXT_END:
      x -= width;
      break;
    default:
      break;
  }
  // From here y is the bottom line of the letters. With y at 100 and a height of 20, top alignment
  // moves it to 120 and middle alignment to 110.
  switch (desc->flags & 0x70) {
    case vx25TEXT_TOP:
      y += height;
      break;
    case vx25TEXT_MIDDLE:
      y += height / 2.0f;
      break;
    default:
      break;
  }
  float pen = x;
  for (const char* c = desc->text; *c; ++c) {
    const Vx25Letter* l = f->letters[static_cast<unsigned char>(*c)];
    if (!l) {
      pen += f->averageAdvance * sx;
      continue;
    }
    // Room is asked for letter by letter, since one string may use several materials or fill a
    // batch midway.
    if (VxImmMesh* b = RoomFor(l)) {
      const uint32_t base = b->vertexCount;
      for (uint32_t k = 0; k < 4; ++k) {
        const Vx25Corner& q = l->corners[k];
        b->positions[base + k].x = pen + q.x * sx;
        b->positions[base + k].y = y + q.y * sy;
        b->texChannels[0][base + k] = VxTexCoord{q.u, q.v};
        b->colours[base + k] = desc->colour;
      }
      b->vertexCount += 4;
      b->triangleCount += 2;
    }
    pen += l->advance * sx;
  }
  return 1;
}

int Vx25TextDraw(uint32_t renderFlags) {
  // Kept for RoomFor, which may have to draw a full batch before the flags of the coming draw are
  // known.
  g.drawFlags = renderFlags;
  for (VxImmMesh* b : g.batches)
    if (b && b->vertexCount) VxHLDRenderScreenMesh(b, renderFlags);
  return 1;
}

int Vx25TextEnd() { return Vx25TextDraw(vx25DRAW_UNCLIPPED); }

const VxImmMesh* Vx25TextGetBatch(uint32_t index) {
  return g.opened && index < vx25TEXT_BATCHES ? g.batches[index] : nullptr;
}

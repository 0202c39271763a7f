/*
 * Keeps 3D fonts whose letters are the geometries of a clump's frames, indexed by character code.
 * Loading looks for a font of the same file title first; otherwise it loads the clump, takes
 * references to the letters' geometries and materials, and lets the clump go. Live fonts form one
 * linked list with their records in one pool, and release and add-reference check a pointer
 * against that list before touching it. Colour and opacity are written into the shared geometries
 * and materials, so every user of the font sees them. The system must be open before a font is
 * made.
 */
#include "engine/toolkits/text/vx3dfont.h"

#include <strings.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxstring.h"
#include "engine/graphics/vxgeomserver.h"
#include "engine/graphics/vxmaterial.h"

namespace {

// The list is doubly linked through the font records, and new fonts go in at the front.
struct State {
  bool opened = false;
  VxMemManager* pool = nullptr;
  Vx3DFont* first = nullptr;
} g;

constexpr char kTag[4] = {'3', 'D', 'F', 'T'};

// The head moves only if it is this font, so a record that was never linked leaves the list as it
// is.
void Unlink(Vx3DFont* f) {
  if (f->prev)
    f->prev->next = f->next;
  else if (g.first == f)
    g.first = f->next;
  if (f->next) f->next->prev = f->prev;
  f->next = f->prev = nullptr;
}

// The list holds one reference for each distinct material. They go back before the list does,
// because their slots live in it.
void DropMaterials(Vx3DFont* f) {
  if (!f->materials) return;
  for (uint32_t i = 0; i < VxListGetCount(f->materials); ++i) {
    auto* slot = static_cast<VxMaterial**>(VxListGet(f->materials, i));
    if (slot && *slot) VxMaterialDestroy(slot);
  }
  VxListDestroy(&f->materials);
}

// Everything the font holds goes back; the record leaves the list and the pool.
void Free(Vx3DFont* f) {
  DropMaterials(f);
  for (VxGeometry*& letter : f->letters)
    if (letter) VxGeometryDestroy(&letter);
  // The links lie in the record itself, so the font leaves the list before its memory returns to
  // the pool.
  Unlink(f);
  std::memset(f->tag, 0, sizeof f->tag);
  VxMemManagerFree(g.pool, f);
}

int ExtractLetter(VxFrame* frame, void* a, void*) {
  auto* f = static_cast<Vx3DFont*>(a);
  uint32_t code = 0;
  if (!Vx3DFontGetLetterCode(frame->name, &code)) return vxWALK_CONTINUE;
  VxGeometry* geometry = frame->kind == vxFRAME_KIND_GEOMETRY
                             ? reinterpret_cast<VxGeometryFrame*>(frame)->geometry
                             : nullptr;
  // A later frame of the same code replaces the earlier letter and its reference.
  if (geometry) VxGeometryAddRef(geometry);
  // The new geometry already has its reference here, so one shared by both frames is not destroyed
  // in between.
  if (f->letters[code]) VxGeometryDestroy(&f->letters[code]);
  f->letters[code] = geometry;
  return vxWALK_CONTINUE;
}

bool Listed(const VxList* list, const VxMaterial* m) {
  for (uint32_t i = 0; i < VxListGetCount(list); ++i)
    if (*static_cast<VxMaterial**>(VxListGet(list, i)) == m) return true;
  return false;
}

// Gathers each material once, however many letters use it, and only then takes the references, so
// that they match what DropMaterials gives back.
void CollectMaterials(Vx3DFont* f) {
  VxListDesc d{};
  d.flags = vxLISTDESC_CAPACITY | vxLISTDESC_GROWSTEP;
  d.elementSize = sizeof(VxMaterial*);
  d.initialCapacity = 8;
  d.growStep = 8;
  f->materials = VxListCreate(&d);
  // The font stays usable without the list; the functions that read it test for null.
  if (!f->materials) {
    VxErrorReport("Unable to create pFont->pMaterialsList");
    return;
  }
  for (VxGeometry* geo : f->letters) {
    if (!geo || !geo->meshes) continue;
    for (uint32_t m = 0; m < geo->meshCount; ++m) {
      VxMaterial* material = geo->meshes[m].material;
      if (!material || Listed(f->materials, material)) continue;
      auto* slot = static_cast<VxMaterial**>(VxListAdd(f->materials));
      if (!slot) {
        VxErrorReport("3D font: no room for the material of a letter");
        continue;
      }
      *slot = material;
    }
  }
  for (uint32_t i = 0; i < VxListGetCount(f->materials); ++i)
    VxMaterialAddRef(*static_cast<VxMaterial**>(VxListGet(f->materials, i)));
}

// Averages the bounds of the present letters, the maximum corner in elements 0 to 2 and the
// minimum in 3 to 5. Maximum x values of 4 and 6 give 5 in element 0; a font without letters gets
// zeros.
void AverageBox(Vx3DFont* f) {
  float sum[6] = {};
  uint32_t n = 0;
  for (const VxGeometry* geo : f->letters) {
    if (!geo) continue;
    const VxVector& hi = geo->bounds.max;
    const VxVector& lo = geo->bounds.min;
    const float v[6] = {hi.x, hi.y, hi.z, lo.x, lo.y, lo.z};
    for (int k = 0; k < 6; ++k) sum[k] += v[k];
    ++n;
  }
  for (int k = 0; k < 6; ++k) f->averageBox[k] = n ? sum[k] / float(n) : 0.0f;
}

}  // namespace

// Reads the character code from a frame name, trying LETTER before CODE. Letters before any
// opening bracket are raised to capitals, so "letter a" gives 65, the code of A, while "code 97"
// reaches the small a.
int Vx3DFontGetLetterCode(const char* name, uint32_t* code) {
  if (!name || !code) return 0;
  char upper[vxFRAME_NAME_SIZE];
  VxStringCopyN(upper, name, sizeof upper);
  for (char* p = upper; *p && *p != '('; ++p)
    *p = char(std::toupper(static_cast<unsigned char>(*p)));
  const size_t length = std::strlen(upper);
  if (const char* at = std::strstr(upper, "LETTER")) {
    // Six characters of the word and one separator, whatever it is, come before the letter.
    const size_t pos = size_t(at - upper) + 7;
    if (pos >= length) return 0;  // no character after the separator
    *code = static_cast<unsigned char>(upper[pos]);
    return 1;
  }
  if (const char* at = std::strstr(upper, "CODE")) {
    const size_t pos = size_t(at - upper) + 5;
    if (pos >= length) return 0;
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(upper + pos, &end, 0);
    // Base 0 accepts decimal, hexadecimal and octal, so "CODE 0x41" gives 65. Missing digits and
    // values outside 0 to 255 are refused, because the code indexes the letter table; text after
    // the number is ignored.
    if (end == upper + pos || errno == ERANGE || value < 0 || value > 255) return 0;
    *code = uint32_t(value);
    return 1;
  }
  return 0;
}

int Vx3DFontSystemOpen() {
  if (g.opened) return 1;
  g.pool = VX_MEM_MANAGER_CREATE(sizeof(Vx3DFont), 2, "3D font structures");
  if (!g.pool) return 0;
  g.first = nullptr;
  // Set only once the pool exists, so an open that failed can be tried again.
  g.opened = true;
  return 1;
}

int Vx3DFontSystemClose() {
  if (!g.opened) return 1;
  // Each font once, as its loader's reference; the pool goes regardless of what is left.
  while (Vx3DFont* f = g.first) {
    Vx3DFont* held = f;
    // Both branches end in Free, which unlinks the head, so the loop ends whatever the reference
    // counts are.
    if (f->refCount > 1) {
      --f->refCount;
      Free(f);
    } else {
      Vx3DFontRelease(&held);
    }
  }
  VxMemManagerDestroy(g.pool);
  g.pool = nullptr;
  g.opened = false;
  return 1;
}

int Vx3DFontSystemIsOpen() { return g.opened ? 1 : 0; }

// Compares addresses only, so the pointer passed in may belong to a font already freed.
int Vx3DFontIsLive(const Vx3DFont* font) {
  if (!g.opened || !font) return 0;
  for (const Vx3DFont* f = g.first; f; f = f->next)
    if (f == font) return 1;
  return 0;
}

int Vx3DFontCreate(VxClump* clump, Vx3DFont** out) {
  if (!out) return 0;
  *out = nullptr;
  if (!g.opened || !clump) return 0;
  auto* f = static_cast<Vx3DFont*>(VxMemManagerAllocate(g.pool));
  // An exhausted pool still answers 1 with a null font, so callers have to test the pointer as
  // well.
  if (!f) return 1;
  std::memset(f, 0, sizeof *f);
  std::memcpy(f->tag, kTag, sizeof f->tag);
  f->refCount = 1;
  f->lineSpacing = f->letterSpacing = vx3DFONT_DEFAULT_SPACING;
  VxClumpForAllFrames(clump, ExtractLetter, f, nullptr);
  // Both steps read the letter table and so follow the walk; the font is linked into the list only
  // when complete.
  CollectMaterials(f);
  AverageBox(f);
  f->next = g.first;
  if (g.first) g.first->prev = f;
  g.first = f;
  *out = f;
  return 1;
}

int Vx3DFontFind(const char* title, Vx3DFont** out) {
  if (!out) return 0;
  *out = nullptr;
  if (!g.opened || !title) return 0;
  for (Vx3DFont* f = g.first; f; f = f->next) {
    if (strcasecmp(f->name, title) == 0) {
      *out = f;
      return 1;
    }
  }
  return 0;
}

int Vx3DFontLoad(const char* fileName, Vx3DFont** out) {
  if (!out) return 0;
  *out = nullptr;
  if (!g.opened || !fileName) return 0;
  // Names are 31 characters: the title is cut alike, so that the same file finds its font.
  char title[vx3DFONT_NAME_SIZE];
  VxStringGetFileTitle(fileName, title, sizeof title);
  // A font already in the list is handed out with its reference count unchanged.
  if (Vx3DFontFind(title, out)) return 1;
  VxClump* clump = VxClumpLoad(fileName);
  if (!clump) return 0;
  Vx3DFont* font = nullptr;
  Vx3DFontCreate(clump, &font);
  if (font) std::memcpy(font->name, title, sizeof font->name);
  // The clump can go, because the font holds its own references to the letters and materials.
  VxClumpDestroy(&clump);
  *out = font;
  return font ? 1 : 0;
}

// The caller's pointer is cleared even when the font is no longer live. A count of 2 drops to 1
// and the font stays; at 1 everything is freed.
int Vx3DFontRelease(Vx3DFont** font) {
  if (!font) return 1;
  Vx3DFont* f = *font;
  *font = nullptr;
  if (!Vx3DFontIsLive(f)) return 1;
  if (f->refCount > 1) {
    --f->refCount;
    return 1;
  }
  Free(f);
  return 1;
}

int Vx3DFontAddRef(Vx3DFont* font) {
  if (!Vx3DFontIsLive(font)) return 0;
  ++font->refCount;
  return 1;
}

// Only null is tested here and in the setters below, so the font must still be live.
int Vx3DFontSetLetterSpacing(Vx3DFont* font, float factor) {
  if (!font) return 0;
  font->letterSpacing = factor;
  return 1;
}

int Vx3DFontSetColour(Vx3DFont* font, uint32_t argb) {
  if (!font) return 0;
  for (VxGeometry* geo : font->letters) {
    if (!geo || !geo->meshes) continue;
    VxGeometrySetLightingMode(geo, vxLIGHTING_NEVER, 0);
    for (uint32_t m = 0; m < geo->meshCount; ++m) {
      VxMesh& mesh = geo->meshes[m];
      if (!mesh.colours) continue;
      for (uint32_t v = 0; v < mesh.vertexCount; ++v) mesh.colours[v] = argb;
      // All vertices now share one alpha, so their mean is the top byte: 0x80FFFFFF gives 128.
      mesh.meanAlpha = argb >> 24;
    }
  }
  return 1;
}

int Vx3DFontSetOpacity(Vx3DFont* font, float opacity) {
  if (!font) return 0;
  if (!font->materials) return 1;
  for (uint32_t i = 0; i < VxListGetCount(font->materials); ++i)
    VxMaterialSetOpacity(*static_cast<VxMaterial**>(VxListGet(font->materials, i)), opacity);
  return 1;
}

int Vx3DFontGetOpacity(const Vx3DFont* font, float* out) {
  if (!font || !out) return 0;
  *out = 1.0f;
  // The first material speaks for all, since Vx3DFontSetOpacity gives them the same value; a font
  // without materials reports 1.
  if (font->materials && VxListGetCount(font->materials))
    *out = (*static_cast<VxMaterial**>(VxListGet(font->materials, 0)))->opacity;
  return 1;
}

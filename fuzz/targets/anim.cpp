// Animation files (".ab"): the bytes written to the scratch folder and loaded as the only
// sequence of an animation table over a clump whose frames the seeds' records name, as the
// clump loader does for an "Anim" key; the clump then plays for a few frames, is copied, its
// records are written back, and everything is released.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "engine/core/vxstream.h"
#include "engine/core/vxtable.h"
#include "engine/core/vxtimer.h"
#include "engine/graphics/vxclump.h"
#include "engine/runtime/anim/vxanim.h"
#include "engine/runtime/objects/vxobject.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "fuzz/harness.h"
#include "fuzz/scenedata.h"
#include "platform/files.h"

namespace {

// Once per process: the table that names the file.
void RegisterTable() {
  static bool done = false;
  if (done) return;
  static char text[] = "Anim;fuzz\nSeqCount;1\nSequence;FUZZ.AB\n";
  VxStreamMemory m{text, sizeof text - 1};
  VxStream* s = VxStreamOpen(vxSTREAM_MEMORY, vxSTREAM_READ, &m);
  VxTable* t = s ? VxTableReadCsv(s) : nullptr;
  if (s) VxStreamClose(s, nullptr);
  if (!t || !VxTableListAdd(t)) {
    std::fprintf(stderr, "fuzz: the animation table cannot be made\n");
    std::abort();
  }
  done = true;
}

VxClump* Body() {
  VxClump* c = VxClumpCreate();
  if (!c) return nullptr;
  c->root = VxFrameCreate(vxFRAME_KIND_BASE, nullptr, nullptr);
  c->root->clump = c;
  VxFrameSetName(c->root, "body");
  for (const char* name : {"arm", "leg", "head~2", "abcdefghijklmnopqrstuvwxyz01234"}) {
    VxFrame* f = VxFrameCreate(vxFRAME_KIND_BASE, nullptr, nullptr);
    VxFrameSetName(f, name);
    VxFrameAddChild(c->root, f);
  }
  return c;
}

int WriteRecords(VxFrame* f, void*, void*) {
  if (auto* t = static_cast<VxAnimSourceTable*>(f->animSources))
    for (uint32_t k = 0; k < t->count; ++k)
      if (t->records[k]) fuzz::WriteChunkBack(vxANIM_TRACKS_CHUNK_ID, t->records[k]);
  return vxWALK_CONTINUE;
}

void Load(const uint8_t*, size_t) {
  VxClump* c = Body();
  VxTimerSetTime(1000);
  if (c && VxAnSkelLoadAnimation("fuzz", c, 1)) {
    for (uint32_t t : {1005u, 1500u, 2999u, 0xFFFFFFF0u, 7u}) {
      VxTimerSetTime(t);
      VxObjectUpdateAll();
    }
    VxClumpForAllFrames(c, WriteRecords, nullptr, nullptr);
    VxClump* copy = VxClumpCopy(c);
    if (copy) {
      VxAnSetClumpRelease(copy);
      VxClumpDestroy(&copy);
    }
  }
  if (c) {
    VxAnSetClumpRelease(c);
    VxClumpDestroy(&c);
  }
  VxMovedClumpsReset();
}

// The animation sets hook into the clumps' copy and destruction, so the runtime opens and
// closes with the scene modules.
const fuzz::SceneLayer kRuntime{
    [] {
      if (!VxTieSystemOpen() || !VxObjectSystemOpen() || !VxMovedClumpsOpen() ||
          !VxAnSetSystemOpen()) {
        std::fprintf(stderr, "fuzz: the object runtime does not open\n");
        std::abort();
      }
    },
    [] {
      VxAnSetSystemClose();
      VxMovedClumpsClose();
      VxObjectSystemClose();
      VxTieSystemClose();
    },
    [] {
      return VxObjectGetCount() == 0 && VxTieGetCount() == 0 &&
             VxMovedClumpsGet(nullptr, 0) == 0;
    }};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::SceneFolderOpen();
  RegisterTable();
  if (size > 0x100000) return 0;
  if (fuzz::WriteScratchFile("FUZZ.AB", data, size).empty()) return 0;
  plat::PathCacheClear();
  fuzz::SceneKeepModulesOpen(&kRuntime);
  fuzz::SceneRun(Load, data, size);
  return 0;
}

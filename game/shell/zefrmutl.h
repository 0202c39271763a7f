// What the selection frames share: showing scene widgets by their Hidden attribute, the
// attributes a template hands the widgets it makes, a folder first on the search path for
// one read, and a texture put on the first mesh of a clump.
#pragma once
#include <cstdint>

#include "engine/graphics/vxclump.h"
#include "engine/toolkits/menu/vxmenu.h"

// Hidden := hidden for the scene widget of that ID; a missing widget is skipped. A race button
// made visible again loses the highlight it had when it was hidden.
void ZeFrameSetHidden(const char* id, bool hidden);
// Sends the message to the scene widget of that ID (none when missing).
void ZeFrameSend(const char* id, uint32_t message, uintptr_t a, uintptr_t b);

// ID, ParentID, Hidden, the template's appear types and speed (mask 115).
VxMenuBaseDesc ZeFrameItemDesc(const MenuBase* tmpl, const char* id, const char* parentId,
                               uint32_t hidden);
// A widget of the class on the clump with the attributes; null (the clump destroyed) when it
// cannot be made.
MenuBase* ZeFrameCreateWidget(uint32_t type, VxClump* clump, const VxMenuBaseDesc& desc);

// The text (null: empty) cut to size - 1 characters and terminated.
void ZeFrameCopyText(char* out, uint32_t size, const char* in);

// The template's user-data value of the key, cut to size; 0 when it has none.
int ZeFrameUserValue(uintptr_t record, const char* key, char* out, uint32_t size);

// The texture of that name read with the folder first on the search path, set on a copy of the
// material of the clump's first mesh. 0 when the texture or the mesh is missing.
int ZeFrameSetFirstTexture(VxClump* clump, const char* folder, const char* texture);

// A base frame with the matrix that becomes the clump's root, the old root under it.
int ZeFrameRehang(VxClump* clump, const VxMatrix& model);

// A folder first on the search path while the object lives (nothing for a name too long).
class ZeFrameSearchFolder {
 public:
  explicit ZeFrameSearchFolder(const char* folder, const char* sub = "");
  ~ZeFrameSearchFolder();
  ZeFrameSearchFolder(const ZeFrameSearchFolder&) = delete;
  ZeFrameSearchFolder& operator=(const ZeFrameSearchFolder&) = delete;
  bool added() const { return added_; }

 private:
  char path_[260];
  bool added_ = false;
};

// The table entries of the device modules: each turns the context word into the driver's
// context and calls its module (a word naming no context reaches the module as null).
#include "engine/driver/vxd3dcaps.h"
#include "engine/driver/vxd3ddevice.h"
#include "engine/driver/vxd3ddriver.h"
#include "engine/driver/vxd3derror.h"
#include "engine/driver/vxd3dimage.h"
#include "engine/driver/vxd3dscene.h"
#include "engine/driver/vxd3dstate.h"
#include "engine/driver/vxd3dstats.h"
#include "engine/driver/vxd3dtexture.h"

namespace {

// The word is looked up again on every call and the pointer is not kept, so a context that has
// ended since the last call arrives as null rather than as a stale pointer. Apart from the
// statistics branch of GetState, no wrapper tests for that null; the called module has to.
uint32_t StartDevice(VxDriverContext word, VxStartMode* mode, VxDeviceDesc* device) {
  return VxD3dStartDevice(VxD3dContextFromWord(word), mode, device);
}
uint32_t StopDevice(VxDriverContext word) { return VxD3dStopDevice(VxD3dContextFromWord(word)); }
uint32_t SetBackdrop(VxDriverContext word, VxBackdrop* backdrop) {
  return VxD3dSetBackdrop(VxD3dContextFromWord(word), backdrop);
}
uint32_t BeginScene(VxDriverContext word, VxDriverHandle target, uint32_t flags) {
  return VxD3dBeginScene(VxD3dContextFromWord(word), target, flags);
}
uint32_t EndScene(VxDriverContext word) { return VxD3dEndScene(VxD3dContextFromWord(word)); }
uint32_t GetTextureFormats(VxDriverContext word, uint32_t* count, VxPixelFormat* formats) {
  return VxD3dGetTextureFormats(VxD3dContextFromWord(word), count, formats);
}
uint32_t LoadTexture(VxDriverContext word, VxDriverHandle* handle, VxTextureLoadDesc* desc) {
  return VxD3dLoadTexture(VxD3dContextFromWord(word), handle, desc);
}
uint32_t UnloadTexture(VxDriverContext word, VxDriverHandle* handle) {
  return VxD3dUnloadTexture(VxD3dContextFromWord(word), handle);
}
uint32_t LockTexture(VxDriverContext word, VxDriverHandle handle, uint32_t access, uint32_t level,
                     VxTextureLockInfo* info) {
  return VxD3dLockTexture(VxD3dContextFromWord(word), handle, access, level, info);
}
uint32_t UnlockTexture(VxDriverContext word, VxDriverHandle handle) {
  return VxD3dUnlockTexture(VxD3dContextFromWord(word), handle);
}
uint32_t DrawPrimitiveBegin(VxDriverContext word, VxPrimitiveDesc* desc, VxVertexLock* lock) {
  return VxD3dDrawPrimitiveBegin(VxD3dContextFromWord(word), desc, lock);
}
uint32_t DrawPrimitiveContinue(VxDriverContext word, VxVertexLock* current, uint32_t written,
                               VxVertexLock* next) {
  return VxD3dDrawPrimitiveContinue(VxD3dContextFromWord(word), current, written, next);
}
uint32_t DrawPrimitiveEnd(VxDriverContext word, VxVertexLock* lock, VxBatchBounds* bounds,
                          uint32_t vertices, uint32_t indices) {
  return VxD3dDrawPrimitiveEnd(VxD3dContextFromWord(word), lock, bounds, vertices, indices);
}
// The two pointers change roles with the id. For vxDRVSTATE_SORT the first is passed on as
// read-only input and the answer goes through out2; the statistics record is written through out;
// for other ids both are left to the state module.
uint32_t GetState(VxDriverContext word, uint32_t id, void* out, void* out2) {
  // Sort settings belong to the scene recorder.
  if (id == vxDRVSTATE_SORT)
    return VxD3dGetSortState(VxD3dContextFromWord(word), static_cast<const uint32_t*>(out),
                             static_cast<uint32_t*>(out2));
  if (id == vxDRVSTATE_STATISTICS) {
    // The state module fills the memory and texture words; the rates and frame averages
    // are the scene recorder's.
    VxD3dContext* c = VxD3dContextFromWord(word);
    // The state module goes first because its answer decides the rest: on 0 the record gets no
    // figures from the recorder and the 0 is returned as it is.
    const uint32_t r = VxD3dGetState(c, id, out, out2);
    // Both tests are needed: r says that the state module succeeded, and c is tested because
    // c->stats is read right here, outside the module that would otherwise deal with a null
    // context.
    if (r && c) VxD3dStatsFillRecord(c->stats, static_cast<uint32_t*>(out));
    return r;
  }
  return VxD3dGetState(VxD3dContextFromWord(word), id, out, out2);
}
// Sort settings bypass the state module as in GetState, but here both pointers are input and pass
// on as read-only. Statistics have no branch, so that id goes to the state module like the others.
uint32_t SetState(VxDriverContext word, uint32_t id, void* value, void* value2) {
  if (id == vxDRVSTATE_SORT)
    return VxD3dSetSortState(VxD3dContextFromWord(word), static_cast<const uint32_t*>(value),
                             static_cast<const uint32_t*>(value2));
  return VxD3dSetState(VxD3dContextFromWord(word), id, value, value2);
}
uint32_t GetDriverCaps(VxDriverContext word, uint32_t id, void* out, void* out2) {
  return VxD3dGetDriverCaps(VxD3dContextFromWord(word), id, out, out2);
}
uint32_t GetRenderState(VxDriverContext word, uint32_t id, uint32_t* out) {
  return VxD3dGetRenderState(VxD3dContextFromWord(word), id, out);
}
uint32_t SetRenderState(VxDriverContext word, uint32_t id, uint32_t* value) {
  return VxD3dSetRenderState(VxD3dContextFromWord(word), id, value);
}
uint32_t SendCommand(VxDriverContext word, uint32_t id, void* data) {
  return VxD3dSendCommand(VxD3dContextFromWord(word), id, data);
}
uint32_t ImageLoad(VxDriverContext word, VxDriverHandle* image, VxImageLoadDesc* desc) {
  return VxD3dImageLoad(VxD3dContextFromWord(word), image, desc);
}
// The image module zeroes the caller's word before it looks the image up, so the word is 0
// afterwards even when the unload is refused, and a second call with the same variable answers 0.
uint32_t ImageUnload(VxDriverContext word, VxDriverHandle* image) {
  return VxD3dImageUnload(VxD3dContextFromWord(word), image);
}
// With a null context or a layer number out of range the image module sets the picture word to 0
// and answers 0, so the caller is not left holding an old handle.
uint32_t PictureAdd(VxDriverContext word, VxDriverHandle image, uint32_t layer,
                    VxDriverHandle* picture) {
  return VxD3dPictureAdd(VxD3dContextFromWord(word), image, layer, picture);
}
uint32_t PictureRemove(VxDriverContext word, VxDriverHandle* picture) {
  return VxD3dPictureRemove(VxD3dContextFromWord(word), picture);
}
uint32_t PictureSetRect(VxDriverContext word, VxDriverHandle picture, const VxPictureRect* rect) {
  return VxD3dPictureSetRect(VxD3dContextFromWord(word), picture, rect);
}
uint32_t PictureMoveTo(VxDriverContext word, VxDriverHandle picture, int32_t x, int32_t y) {
  return VxD3dPictureMoveTo(VxD3dContextFromWord(word), picture, x, y);
}

}  // namespace

// Writes only the entries listed here; the rest of the table, such as StartDriver and StopDriver,
// keeps what the caller put there. The table must not be null. The assignments use no casts, so a
// wrapper whose signature drifts from the table's function type stops the build instead of failing
// at a call.
void VxD3dFillDeviceEntries(VxHLDriverFuncTable* t) {
  t->StartDevice = StartDevice;
  t->StopDevice = StopDevice;
  t->SetBackdrop = SetBackdrop;
  t->BeginScene = BeginScene;
  t->EndScene = EndScene;
  t->GetTextureFormats = GetTextureFormats;
  t->LoadTexture = LoadTexture;
  t->UnloadTexture = UnloadTexture;
  t->LockTexture = LockTexture;
  t->UnlockTexture = UnlockTexture;
  t->DrawPrimitiveBegin = DrawPrimitiveBegin;
  t->DrawPrimitiveContinue = DrawPrimitiveContinue;
  t->DrawPrimitiveEnd = DrawPrimitiveEnd;
  t->GetState = GetState;
  t->SetState = SetState;
  t->GetDriverCaps = GetDriverCaps;
  t->GetRenderState = GetRenderState;
  t->SetRenderState = SetRenderState;
  t->SendCommand = SendCommand;
  t->ImageLoad = ImageLoad;
  t->ImageUnload = ImageUnload;
  t->PictureAdd = PictureAdd;
  t->PictureRemove = PictureRemove;
  t->PictureSetRect = PictureSetRect;
  t->PictureMoveTo = PictureMoveTo;
}

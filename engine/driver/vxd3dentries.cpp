// The table entries of the device modules. Those not part of the driver yet refuse, in the
// form their caller reads as a failure, instead of being null entries.
#include "engine/driver/vxd3dcaps.h"
#include "engine/driver/vxd3ddevice.h"
#include "engine/driver/vxd3ddriver.h"
#include "engine/driver/vxd3derror.h"
#include "engine/driver/vxd3dstate.h"
#include "engine/driver/vxd3dtexture.h"

namespace {

uint32_t StartDevice(VxDriverContext word, VxStartMode* mode, VxDeviceDesc* device) {
  return VxD3dStartDevice(VxD3dContextFromWord(word), mode, device);
}
uint32_t StopDevice(VxDriverContext word) { return VxD3dStopDevice(VxD3dContextFromWord(word)); }
uint32_t SetBackdrop(VxDriverContext word, VxBackdrop* backdrop) {
  return VxD3dSetBackdrop(VxD3dContextFromWord(word), backdrop);
}
uint32_t BeginScene(VxDriverContext, VxDriverHandle, uint32_t) { return 0; }
uint32_t EndScene(VxDriverContext) { return 0; }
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
uint32_t DrawPrimitiveBegin(VxDriverContext, VxPrimitiveDesc*, VxVertexLock*) { return 0; }
uint32_t DrawPrimitiveContinue(VxDriverContext, VxVertexLock*, uint32_t, VxVertexLock*) {
  return 0;
}
uint32_t DrawPrimitiveEnd(VxDriverContext, VxVertexLock*, VxBatchBounds*, uint32_t, uint32_t) {
  return 0;
}
uint32_t GetState(VxDriverContext word, uint32_t id, void* out, void* out2) {
  return VxD3dGetState(VxD3dContextFromWord(word), id, out, out2);
}
uint32_t SetState(VxDriverContext word, uint32_t id, void* value, void* value2) {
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
uint32_t ImageLoad(VxDriverContext, VxDriverHandle*, VxImageLoadDesc*) { return 0; }
uint32_t ImageUnload(VxDriverContext, VxDriverHandle*) { return 0; }
uint32_t PictureAdd(VxDriverContext, VxDriverHandle, uint32_t, VxDriverHandle*) { return 0; }
uint32_t PictureRemove(VxDriverContext, VxDriverHandle*) { return 0; }
uint32_t PictureSetRect(VxDriverContext, VxDriverHandle, const VxPictureRect*) { return 0; }
uint32_t PictureMoveTo(VxDriverContext, VxDriverHandle, int32_t, int32_t) { return 0; }

}  // namespace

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

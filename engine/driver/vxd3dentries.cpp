// The table entries of the device modules that are not part of the driver yet: each one
// refuses, in the form its caller reads as a failure, so an engine that starts the driver
// finds no device to start instead of a null entry.
#include "engine/driver/vxd3ddriver.h"
#include "engine/driver/vxd3derror.h"

namespace {

uint32_t StartDevice(VxDriverContext, VxStartMode*, VxDeviceDesc*) { return 0; }
uint32_t StopDevice(VxDriverContext) { return 0; }
uint32_t SetBackdrop(VxDriverContext, VxBackdrop*) { return 0; }
uint32_t BeginScene(VxDriverContext, VxDriverHandle, uint32_t) { return 0; }
uint32_t EndScene(VxDriverContext) { return 0; }
uint32_t GetTextureFormats(VxDriverContext, uint32_t*, VxPixelFormat*) { return 0; }
// 0 means loaded, so the refusal is a code.
uint32_t LoadTexture(VxDriverContext, VxDriverHandle*, VxTextureLoadDesc*) {
  return vxD3DERR_NOT_IMPLEMENTED;
}
uint32_t UnloadTexture(VxDriverContext, VxDriverHandle*) { return 0; }
// 0 means locked; 1 is "access not allowed".
uint32_t LockTexture(VxDriverContext, VxDriverHandle, uint32_t, uint32_t, VxTextureLockInfo*) {
  return vxTEXLOCK_ACCESS;
}
uint32_t UnlockTexture(VxDriverContext, VxDriverHandle) { return 0; }
uint32_t DrawPrimitiveBegin(VxDriverContext, VxPrimitiveDesc*, VxVertexLock*) { return 0; }
uint32_t DrawPrimitiveContinue(VxDriverContext, VxVertexLock*, uint32_t, VxVertexLock*) {
  return 0;
}
uint32_t DrawPrimitiveEnd(VxDriverContext, VxVertexLock*, VxBatchBounds*, uint32_t, uint32_t) {
  return 0;
}
uint32_t GetState(VxDriverContext, uint32_t, void*, void*) { return 0; }
uint32_t SetState(VxDriverContext, uint32_t, void*, void*) { return 0; }
uint32_t GetDriverCaps(VxDriverContext, uint32_t, void*, void*) { return 0; }
uint32_t GetRenderState(VxDriverContext, uint32_t, uint32_t*) { return 0; }
uint32_t SetRenderState(VxDriverContext, uint32_t, uint32_t*) { return 0; }
uint32_t SendCommand(VxDriverContext, uint32_t, void*) { return 0; }
uint32_t ImageLoad(VxDriverContext, VxDriverHandle*, VxImageLoadDesc*) { return 0; }
uint32_t ImageUnload(VxDriverContext, VxDriverHandle*) { return 0; }
uint32_t PictureAdd(VxDriverContext, VxDriverHandle, uint32_t, VxDriverHandle*) { return 0; }
uint32_t PictureRemove(VxDriverContext, VxDriverHandle*) { return 0; }
uint32_t PictureSetRect(VxDriverContext, VxDriverHandle, const VxPictureRect*) { return 0; }
uint32_t PictureMoveTo(VxDriverContext, VxDriverHandle, int32_t, int32_t) { return 0; }

}  // namespace

// Without an open device there is nothing to show.
uint32_t VxD3dPresent(VxD3dContext*) { return 1; }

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

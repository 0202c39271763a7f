// The game camera of the race: camera object 50 of the race camera class with the targeted
// mode, created at the course start-up, following the player's boat from the preparation to
// start on, and carrying the 3D sound listener.
#pragma once
#include <cstdint>

#include "engine/runtime/objects/vxcameraobj.h"

struct VxFrame;
struct ZeCameraObject;

// Creates the game camera (camera object 50) with the targeted mode, not yet active; 1 or 0.
int ZeGameCameraCreate();
// Destroys it; 1.
int ZeGameCameraDestroy();
// Points the targeted mode at the player's boat and activates it; 0 when camera 50 is not the
// game camera or there is no game camera.
int ZeGameCameraAttachToPlayer();
// The game camera, or null when the race has none.
VxCameraObject* ZeGameCameraGet();
ZeCameraObject* ZeGameCameraGetObject();
// Its camera frame, or null.
VxFrame* ZeGameCameraGetFrame();
// Places the camera after the target moved and gives the listener the camera's frame; 1.
int ZeGameCameraUpdate();

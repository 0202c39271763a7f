// Frame menus: menu screens built out of ordinary scene files. A menu is a folder of CSV
// tables and world files; "[MenuFrames]" lists its screens (frames), each a world file whose
// objects are widgets of the classes registered here. At most two frames are shown (a main
// frame and a sub-frame over it). Widget states that must outlive a visit are kept in
// "menu.bin" as masked stored names. MenuBase is the class every widget derives from: its
// model, identity, place in the hierarchy, appear and disappear animations and sounds.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/core/vxstream.h"
#include "engine/core/vxuserdata.h"
#include "engine/graphics/vxclump.h"
#include "engine/runtime/objects/vxobject.h"

struct VxHLSndObject;

constexpr uint32_t vxMENU_NAME_SIZE = 32;
constexpr uint32_t vxMENU_SOUND_NAME_SIZE = 64;
constexpr uint32_t vxMENU_PATH_SIZE = 260;
constexpr uint32_t vxMENU_LOAD_LIST_MAX = 256;
constexpr uint32_t vxMENU_TYPE_FLAGS = vxOBJTYPEF_UPDATE_ALWAYS | 0x200;

// The masks of the stored names of "menu.bin"; changing them makes every cache unreadable.
constexpr uint8_t vxMENU_LENGTH_MASK = 0xA7;
constexpr uint32_t vxMENU_NAME_MASK = 0x5C3E91D4u;

enum : uint32_t {
  vxMENUMSG_SHOW = 7723,
  vxMENUMSG_HIDE = 7724,
  vxMENUMSG_PRESS = 7725,
  vxMENUMSG_RELEASE = 7726,
  vxMENUMSG_GROUP_NEXT = 7727,
  vxMENUMSG_GROUP_PREV = 7728,
  vxMENUMSG_GROUP_SELECT = 7729,
  vxMENUMSG_SAVE = 7730,
  vxMENUMSG_LOAD = 7731,
  vxMENUMSG_INPUT = 7732,
  vxMENUMSG_LINK = 7733,
  vxMENUMSG_ANIM_DONE = 7734,
  vxMENUMSG_ENABLE = 7737,
  vxMENUMSG_DISABLE = 7738,
  vxMENUMSG_SET_TEXT = 7739,
  vxMENUMSG_FIND_NEIGHBOUR = 7740,
  vxMENUMSG_POINTER_ENTER = 7741,
  vxMENUMSG_POINTER_LEAVE = 7742,
};

enum : uint32_t {
  vxMENU_STATE_HIDDEN = 0,
  vxMENU_STATE_APPEARING = 1,
  vxMENU_STATE_SHOWN = 2,
  vxMENU_STATE_DISAPPEARING = 3,
};

enum : uint32_t {
  vxMENU_APPEAR_FADE = 0,
  vxMENU_APPEAR_SLIDE = 1,
  vxMENU_APPEAR_SCALE = 2,
  vxMENU_APPEAR_NONE = 3,
};

enum : uint32_t {
  vxMENUCMD_NONE = 0,
  vxMENUCMD_CLOSE = 1,
  vxMENUCMD_FRAME = 2,
  vxMENUCMD_FRAME_NEW_MAIN = 3,
  vxMENUCMD_CALLBACK = 4,
};

struct VxMenuCommand {
  char CommandID[vxMENU_NAME_SIZE];
  uint32_t CommandType;
};

struct VxMenuEvent {
  uint32_t id;
  int32_t x, y;
};

struct VxMenuPoint {
  int32_t x, y;
};
struct VxMenuRect {
  int32_t left, top, right, bottom;
};
// A widget whose box could not be projected has this in every side of its rectangle.
constexpr int32_t vxMENU_NO_RECT = -1000;

// The fields every widget begins with; the game reads and writes them directly.
struct MenuBase {
  VxObject header;
  VxClump* clump;
  VxObjectLink widgets;  // the list of all live widgets
  VxObjectLink sibling;  // the parent's list
  VxVector boxMax, boxMin;
  char ID[vxMENU_NAME_SIZE];
  char ParentID[vxMENU_NAME_SIZE];
  MenuBase* parent;
  uint32_t state;
  uint32_t stateTime;
  uint32_t stepPending, stepMessage;
  VxHLSndObject* primarySound;
  VxHLSndObject* secondarySound;
  uint32_t Hidden;
  uint32_t TextureFiltered;
  uint32_t AppearTypeFrame, AppearTypeGroup;
  uint32_t appearType;
  VxMatrix savedModel;
  float AppearSpeed;
  float slideDistance;
};

struct MenuFrame {
  MenuBase base;
  VxObjectLink members;  // its widgets, newest linked first
};

enum : uint32_t {
  vxMENUBASE_ID = 1,
  vxMENUBASE_PARENT_ID = 2,
  vxMENUBASE_SOUNDS = 4,
  vxMENUBASE_RENDER_PRIORITY = 8,
  vxMENUBASE_HIDDEN = 16,
  vxMENUBASE_APPEAR_TYPES = 32,
  vxMENUBASE_APPEAR_SPEED = 64,
  vxMENUBASE_TEXTURE_FILTERED = 128,
};

struct VxMenuBaseDesc {
  uint32_t mask;
  char ID[vxMENU_NAME_SIZE];
  char ParentID[vxMENU_NAME_SIZE];
  char PrimarySound[vxMENU_SOUND_NAME_SIZE];
  char SecondarySound[vxMENU_SOUND_NAME_SIZE];
  int32_t RenderPriority;
  uint32_t Hidden;
  uint32_t AppearTypeFrame, AppearTypeGroup;
  float AppearSpeed;
  uint32_t TextureFiltered;
};

// The widget that owns a sibling link.
inline MenuBase* VxMenuFromSibling(VxObjectLink* link) {
  return reinterpret_cast<MenuBase*>(reinterpret_cast<uint8_t*>(link) -
                                     offsetof(MenuBase, sibling));
}

// Calls f for every widget of a sibling list. The next link is taken before each call, as a
// receiver may leave the list; the guard bounds a walk over a list that a handler keeps growing.
template <typename F>
void VxMenuForEachSibling(VxObjectLink* head, F f) {
  if (!head || !head->next) return;
  VxObjectLink* l = head->next;
  for (uint32_t guard = 0; l != head && guard < (1u << 20); ++guard) {
    VxObjectLink* next = l->next;
    f(VxMenuFromSibling(l));
    l = next;
  }
}

// Whether the widget is disappearing with an animation that can end: a scale without speed
// never gets smaller, so it never reports the end.
inline bool VxMenuDisappearCanEnd(const MenuBase* w) {
  return w->state == vxMENU_STATE_DISAPPEARING &&
         !(w->appearType == vxMENU_APPEAR_SCALE && !(w->AppearSpeed > 0.0f));
}

// ---- the widget base ----------------------------------------------------------------------
uint32_t VxMenuBaseGetType();
uint32_t VxMenuFrameGetType();
int VxMenuBaseReadAttributes(const VxUserData* userData, VxMenuBaseDesc* desc);
int VxMenuBaseSetAttributes(MenuBase* widget, const VxMenuBaseDesc* desc);
uint32_t VxMenuBaseHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b);
MenuBase* VxMenuFindWidget(const char* name);
int VxMenuNameEqual(const char* a, const char* b);
// Copies a name into a 32-byte field: at most 31 characters, the rest zeros (null: empty).
void VxMenuCopyName(char* out, const char* in);
int VxMenuPointInRect(const VxMenuPoint* point, const VxMenuRect* rect);
// 0 for a rectangle without a place on the screen (any side vxMENU_NO_RECT).
int VxMenuRectPlaced(const VxMenuRect* rect);

// Registration (used by the system open); 0 when one fails. A class gets the library's flags,
// pools of 10, its base and its name for the scene loader's "Type" key (none when empty).
int VxMenuRegisterClass(uint32_t* type, VxObjectHandler handler, uint32_t size, uint32_t base,
                        const char* name);
int VxMenuBaseRegister();
// The widgets of the frame being loaded, in creation order (for the link pass).
uint32_t VxMenuLoadListCount();
MenuBase* VxMenuLoadListGet(uint32_t index);
MenuFrame* VxMenuLoadListFrame();
void VxMenuLoadListBegin(MenuFrame* frame);
void VxMenuLoadListEnd();
// Sends LINK to every widget of the list in creation order with the frame being linked set.
void VxMenuLoadListLink(MenuFrame* frame);

// ---- the system ---------------------------------------------------------------------------
enum : uint32_t {
  vxMENUOPEN_BACKGROUND = 1,
  vxMENUOPEN_CACHE_FOLDER = 2,
  vxMENUOPEN_START_FRAME = 4,
  vxMENUOPEN_SOUNDS = 8,
  vxMENUOPEN_TRACK = 16,
  vxMENUOPEN_VOLUME = 32,
};

struct VxMenuOpenParams {
  uint32_t flags;
  uint32_t background;  // ARGB
  char cacheFolder[vxMENU_PATH_SIZE];
  char startFrame[vxMENU_NAME_SIZE];
  const char* soundSection;
  const char* track;
  float volumeFactor;
};

struct VxMenuFrameRow {
  char name[vxMENU_NAME_SIZE];
  char path[vxMENU_PATH_SIZE];
};

using VxMenuStartCallback = int (*)(const char* folder);
using VxMenuCommandCallback = void (*)(MenuBase* widget, const VxMenuEvent* event,
                                       VxMenuCommand* command);

int VxMenuSystemOpen();
void VxMenuSystemClose();
int VxMenuOpen(const char* folder, const VxMenuOpenParams* params, VxMenuStartCallback start);
void VxMenuClose();
int VxMenuStep(VxMenuCommand* command);
int VxMenuProcess(VxMenuCommand* command);
int VxMenuRender();
int VxMenuGoToFrame(const char* name, uint32_t mode);
void VxMenuSetCommandCallback(VxMenuCommandCallback callback);
VxMenuCommandCallback VxMenuGetCommandCallback();
MenuFrame* VxMenuFrameCreate(const VxMenuFrameRow* row);
int VxMenuFrameSendToWidgets(MenuFrame* frame, uint32_t message, uintptr_t a, uintptr_t b);
int VxMenuProjectPoint(const VxVector* world, VxMenuPoint* out);
int VxMenuFramesLoad(const char* folder, const VxMenuOpenParams* params);
int VxMenuFramesSave();

// Sends a message to every widget of the shown frames, main frame first.
int VxMenuSendToShown(uint32_t message, uintptr_t a, uintptr_t b);
// The shown stack, for checks: the count and the frame at an index (null out of range).
uint32_t VxMenuShownCount();
MenuFrame* VxMenuShownFrame(uint32_t index);
int VxMenuSwitchPending();
// The frame of the frames table by name, or null.
MenuFrame* VxMenuFindFrame(const char* name);
// The path "menu.bin" is read from and written to (empty while closed).
const char* VxMenuCachePath();
// The menu camera frame made by the open (null while closed).
struct VxFrame* VxMenuGetCamera();

// ---- "menu.bin" stored names --------------------------------------------------------------
// Writes a name's first 32 characters masked. 1, or 0 when the stream refuses.
int VxMenuWriteName(VxStream* stream, const char* name);
// Reads one name into a 33-byte buffer. 0 for a short read or a stored length above 32.
int VxMenuReadName(VxStream* stream, char* name);
// Reports "Delete menu BIN file" (for widgets whose record can't be read).
void VxMenuReportBadCache();

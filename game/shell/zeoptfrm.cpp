/*
 * Fills and reads the options menu: display device, resolution and detail level on one side, music
 * and controls on the other. Opening the display module lists the usable devices, and template
 * widgets in the menu scene then turn that list into groups and items as they are created. When
 * the choices are applied, the current names are followed through those groups back to the stored
 * values. The controls group skips items whose hardware is absent, and the music group switches
 * the sound as its item changes. Both modules keep their type ids and the device list in g.
 */
#include "game/shell/zeoptfrm.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "engine/core/vxcommon.h"
#include "engine/core/vxmem.h"
#include "engine/core/vxuserdata.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "game/shell/zeaudiolib.h"
#include "game/shell/zeconf.h"
#include "game/shell/zedisplay.h"
#include "game/shell/zefrmutl.h"
#include "game/shell/zeinput.h"
#include "game/shell/zemainfrm.h"
#include "game/shell/zemenu.h"
#include "game/shell/zemusic.h"
#include "game/shell/zesetup.h"

// Only an exact match of width, height and depth gets a device's mode into the menu.
// ZeDisplayGetMaxMode takes its limits from here too, so a new row changes both.
const ZeDisplayModeRow kZeDisplayAllowedModes[zeDISPLAY_ALLOWED_MODES] = {
    {640, 480, 16}, {720, 576, 16}, {800, 600, 16}, {1024, 768, 16}, {1280, 1024, 16}};

namespace {

// Upper bound of drivers times devices, so the device array can be allocated once at full size.
constexpr uint32_t kMaxDevices = vxDRVMAN_MAX_DRIVERS * vxDRVMAN_MAX_DEVICES;

struct State {
  bool displayOpen = false, musicOpen = false;
  // Owned here; each record also owns its mode array, which must be freed first.
  ZeDisplayDevice* devices = nullptr;  // kMaxDevices records
  uint32_t deviceCount = 0;
  // Type ids filled at registration. The spawning code and the item lookups both depend on them.
  uint32_t deviceNamePlace = 0, resolutionPlace = 0, resolutionControl = 0, deviceGroup = 0;
  uint32_t resolutionItem = 0, lodPlace = 0, detailItem = 0, deviceGroupControl = 0;
  uint32_t musicGroup = 0, controlsGroup = 0, controlObject = 0;
  // Replacements for the music switches; while null, ZeMusicPlay and PauseTrack are used.
  int (*play)() = nullptr;
  int (*pause)() = nullptr;
} g;

int PauseTrack() { return ZeAudioLibraryTrackPause(); }

// Cuts a text that is too long, terminates the result and turns null into an empty text.
void CopyText(char* out, uint32_t size, const char* in) {
  std::snprintf(out, size, "%s", in ? in : "");
}

const VxUserData* UserData(uintptr_t record) {
  const auto* r = reinterpret_cast<const VxWorldObjectRecord*>(record);
  return r ? r->userData : nullptr;
}

// "AttachID" of the scene object into the template; 0 without it.
int ReadAttachId(ZeAttachPlace* place, uintptr_t record) {
  char v[vxUSERDATA_LINE_SIZE] = {};
  const VxUserData* ud = UserData(record);
  // A missing or empty value counts as failure. The calling handler then makes no widgets and
  // leaves the template visible.
  if (!ud || !VxUserDataFind(ud, "AttachID", v) || !v[0]) return 0;
  VxMenuCopyName(place->AttachID, v);
  return 1;
}

bool Allowed(int32_t width, int32_t height, uint32_t depth) {
  for (const ZeDisplayModeRow& m : kZeDisplayAllowedModes)
    if (int32_t(m.width) == width && int32_t(m.height) == height && m.depth == depth) return true;
  return false;
}

// Resetting pointer and count makes a second call harmless and leaves the record ready for another
// fill.
void FreeModes(ZeDisplayDevice* d) {
  if (d->modes) VxMemFree(d->modes);
  d->modes = nullptr;
  d->modeCount = 0;
}

// The allowed modes of a device in its own order; false when none (or no memory).
bool TakeModes(ZeDisplayDevice* out, const VxDeviceDesc& device) {
  if (!device.modes || device.modeCount == 0) return false;
  // Sized for the device's whole mode list, so the filtered modes fit without counting them first.
  const uint32_t bytes = uint32_t(sizeof(ZeDisplayModeRow)) * device.modeCount;
  out->modes = static_cast<ZeDisplayModeRow*>(VX_MEM_ALLOCATE(bytes, "display modes"));
  if (!out->modes) return false;
  std::memset(out->modes, 0, bytes);
  for (uint32_t i = 0; i < device.modeCount; ++i) {
    const VxDeviceMode& m = device.modes[i];
    // Appends at modeCount, so the record must come in zeroed; the kept modes stay in the device's
    // order.
    if (Allowed(m.width, m.height, m.bitsPerPixel))
      out->modes[out->modeCount++] = {uint32_t(m.width), uint32_t(m.height), m.bitsPerPixel};
  }
  if (out->modeCount) return true;
  FreeModes(out);
  return false;
}

// ---- the display module's templates -------------------------------------------------------

void HideTemplate(MenuBase* w) { w->Hidden = 1; }

// Makes two widgets per device under the same ID: a text box that shows the name and a group that
// will hold its resolutions. The shared parent ID attaches both to the group named by the
// template's "AttachID".
void MakeDevices(ZeAttachPlace* place) {
  for (uint32_t i = 0; i < g.deviceCount; ++i) {
    const ZeDisplayDevice& d = g.devices[i];
    MenuBase* text = ZeMenuSpawnWidget(VxMenuTextBoxGetType(), &place->base, d.idText,
                                       place->AttachID, 1);
    if (text) VxMenuTextBoxSetText(text, d.displayText);
    auto* group = reinterpret_cast<ZeDeviceGroup*>(
        ZeMenuSpawnWidget(g.deviceGroup, &place->base, d.idText, place->AttachID, 1));
    if (!group) continue;
    group->group.groupType = vxMENUGROUP_LIST;
    // The indices and names are copied into the widget, so applying a choice does not need the
    // device list.
    group->driverIndex = d.driverIndex;
    group->deviceIndex = d.deviceIndex;
    CopyText(group->driverName, sizeof group->driverName, d.driverName);
    CopyText(group->deviceName, sizeof group->deviceName, d.deviceName);
  }
}

void MakeResolutions(MenuBase* place) {
  for (uint32_t i = 0; i < g.deviceCount; ++i) {
    const ZeDisplayDevice& d = g.devices[i];
    for (uint32_t k = 0; k < d.modeCount; ++k) {
      // The ID is the mode's index within its device, so "0" occurs once per device. The device's
      // idText as parent keeps them apart, and lookups must go through that device's group.
      char id[16], text[32];
      std::snprintf(id, sizeof id, "%u", k);
      auto* item = reinterpret_cast<ZeResolutionItem*>(
          ZeMenuSpawnWidget(g.resolutionItem, place, id, d.idText, 1));
      if (!item) continue;
      std::snprintf(text, sizeof text, "%ux%u", d.modes[k].width, d.modes[k].height);
      VxMenuTextBoxSetText(&item->box.base, text);
      // Kept as numbers, so the choice is never parsed back from the shown text.
      item->width = d.modes[k].width;
      item->height = d.modes[k].height;
      item->depth = d.modes[k].depth;
    }
  }
}

// The controls step their group the way the template's "ControlType" says (forward unless
// "Prev"): made without a scene object of their own, they read none.
void MakeControls(MenuBase* place, uintptr_t record) {
  char v[vxUSERDATA_LINE_SIZE] = {};
  const VxUserData* ud = UserData(record);
  const uint32_t step = ud && VxUserDataFind(ud, "ControlType", v) && std::strcmp(v, "Prev") == 0
                            ? vxMENUCONTROL_PREV
                            : vxMENUCONTROL_NEXT;
  // One control per device, with that device's group as parent. The step direction is written
  // after creation, because there is no scene record to read it from.
  for (uint32_t i = 0; i < g.deviceCount; ++i)
    if (MenuBase* w =
            ZeMenuSpawnWidget(g.deviceGroupControl, place, nullptr, g.devices[i].idText, 0))
      reinterpret_cast<MenuGroupControl*>(w)->control.controlType = step;
}

void MakeDetails(ZeAttachPlace* place) {
  for (uint32_t level = 0; level < zeDETAIL_LEVELS; ++level) {
    char name[zeDETAIL_NAME_SIZE] = {};
    // Levels without a name are skipped, so an item's position may differ from its level; the
    // level is therefore stored in the item.
    if (!ZeDisplayGetDetailLevelName(level, name)) continue;
    auto* item = reinterpret_cast<ZeDetailItem*>(
        ZeMenuSpawnWidget(g.detailItem, &place->base, name, place->AttachID, 1));
    if (!item) continue;
    VxMenuTextBoxSetText(&item->box.base, name);
    item->level = level;
  }
}

// The create message carries the scene object's record in b, which is where the "AttachID" is
// read. The template only supplies place and look, so it is hidden once its copies exist.
uint32_t DeviceNamePlaceHandler(VxObject* object, uint32_t message, uintptr_t, uintptr_t b) {
  auto* place = reinterpret_cast<ZeAttachPlace*>(object);
  if (place && message == vxOBJMSG_CREATE && ReadAttachId(place, b)) {
    MakeDevices(place);
    HideTemplate(&place->base);
  }
  return 1;
}

uint32_t LodPlaceHandler(VxObject* object, uint32_t message, uintptr_t, uintptr_t b) {
  auto* place = reinterpret_cast<ZeAttachPlace*>(object);
  if (place && message == vxOBJMSG_CREATE && ReadAttachId(place, b)) {
    MakeDetails(place);
    HideTemplate(&place->base);
  }
  return 1;
}

// Needs no "AttachID", because the resolutions take the device IDs as their parents.
uint32_t ResolutionPlaceHandler(VxObject* object, uint32_t message, uintptr_t, uintptr_t) {
  auto* place = reinterpret_cast<MenuBase*>(object);
  if (place && message == vxOBJMSG_CREATE) {
    MakeResolutions(place);
    HideTemplate(place);
  }
  return 1;
}

uint32_t ResolutionControlHandler(VxObject* object, uint32_t message, uintptr_t, uintptr_t b) {
  auto* place = reinterpret_cast<MenuBase*>(object);
  if (place && message == vxOBJMSG_CREATE) {
    MakeControls(place, b);
    HideTemplate(place);
  }
  return 1;
}

// ---- music and controls -----------------------------------------------------------------------

// The step away from an item: leaving "on" switches the music off and pauses it, leaving the
// other item switches it on and plays.
void SwitchMusic(const char* left) {
  // Any name other than "GAME_MUSIC_ON" counts as the off item, so leaving it turns the music on.
  if (std::strncmp(left, "GAME_MUSIC_ON", vxMENU_NAME_SIZE) != 0) {
    ZeSoundSetMusicOff(0);
    (g.play ? g.play : ZeMusicPlay)();
  } else {
    ZeSoundSetMusicOff(1);
    (g.pause ? g.pause : PauseTrack)();
  }
}

// False for an index out of range or an item that is not of the control object class, so the
// search passes over such entries.
bool ItemEnabled(MenuGroup* group, int32_t index) {
  if (index < 0 || uint32_t(index) >= group->itemCount || uint32_t(index) >= vxMENUGROUP_ITEMS)
    return false;
  auto* item = reinterpret_cast<ZeControlObject*>(
      VxMenuGroupFindItem(group, group->itemNames[index], g.controlObject));
  return item && item->enabled;
}

// The first enabled item from c one step at a time (up or down, wrapping), at most n items;
// c itself when no other is enabled.
int32_t NextEnabled(MenuGroup* group, int32_t c, int32_t direction) {
  const int32_t n = int32_t(group->itemCount);
  int32_t i = c;
  // At most n steps, so a group with everything disabled still ends. With 3 items, c = 0 and item
  // 1 disabled, a step forward tries 1 and settles on 2.
  for (int32_t k = 0; k < n; ++k) {
    i = direction > 0 ? (i + 1 >= n ? 0 : i + 1) : (i - 1 < 0 ? n - 1 : i - 1);
    if (ItemEnabled(group, i)) return i;
  }
  return c;
}

int DisableItem(MenuBase* w, uintptr_t, uintptr_t) {
  // Widgets of other classes can share the item's name; they have no enabled field, so the type is
  // checked before the write.
  if (VxObjectIsOfType(&w->header, g.controlObject))
    reinterpret_cast<ZeControlObject*>(w)->enabled = 0;
  return 1;
}

int Register(uint32_t* type, VxObjectHandler handler, uint32_t size, uint32_t base,
             const char* name) {
  return VxMenuRegisterClass(type, handler, size, base, name);
}

}  // namespace

MenuBase* ZeMenuSpawnWidget(uint32_t type, const MenuBase* from, const char* id,
                            const char* parentId, uint32_t hidden) {
  // A null template yields no widget, which the callers treat as an item to leave out.
  if (!from) return nullptr;
  VxMenuBaseDesc desc = ZeFrameItemDesc(from, id, parentId, hidden);
  if (!id) desc.mask &= ~uint32_t(vxMENUBASE_ID);  // keeps the ID a widget is made with
  // Each widget gets a copy of the template's clump, so moving or hiding one does not touch the
  // template. A template without geometry gives a widget without it.
  return ZeFrameCreateWidget(type, from->clump ? VxClumpClone(from->clump) : nullptr, desc);
}

// ---- the device list ----------------------------------------------------------------------

int ZeDisplayGetMaxMode(uint32_t* width, uint32_t* height) {
  // Width and height are maximised separately; with the present table both come from 1280 by 1024.
  // A null output pointer is skipped.
  uint32_t w = 0, h = 0;
  for (const ZeDisplayModeRow& m : kZeDisplayAllowedModes) {
    if (m.width > w) w = m.width;
    if (m.height > h) h = m.height;
  }
  if (width) *width = w;
  if (height) *height = h;
  return 1;
}

void ZeDisplayDevicesFree() {
  if (g.devices) {
    // The mode arrays go before the records that point to them. Clearing pointer and count
    // afterwards allows repeated calls.
    for (uint32_t i = 0; i < g.deviceCount; ++i) FreeModes(&g.devices[i]);
    VxMemFree(g.devices);
  }
  g.devices = nullptr;
  g.deviceCount = 0;
}

int ZeDisplayDevicesBuild() {
  // Drops an earlier list first, so building again does not lose its memory.
  ZeDisplayDevicesFree();
  const uint32_t bytes = uint32_t(sizeof(ZeDisplayDevice)) * kMaxDevices;
  g.devices = static_cast<ZeDisplayDevice*>(VX_MEM_ALLOCATE(bytes, "display devices"));
  if (!g.devices) return 0;
  // TakeModes and the final cleanup rely on zeroed records: mode counts start at 0 and unused
  // pointers are null.
  std::memset(g.devices, 0, bytes);
  uint32_t count = 0;
  VxDriverEntry* entries = nullptr;
  VxDriverManagerGetDrivers(&count, &entries);
  VxDeviceRequirements req{};
  // Names the fields that the search compares, so a requirement set below counts only with its bit
  // here.
  req.mask = vxDEVREQ_KIND | vxDEVREQ_MIN_WIDTH | vxDEVREQ_MIN_HEIGHT | vxDEVREQ_DEPTHS;  // 39
  req.kind = 1;
  req.minWidth = 640;
  req.minHeight = 480;
  req.depths = vxDEPTH_16;
  int32_t d = 0, v = 0;
  // The search reads and writes d and v as its position. An answer of 0 or less ends the loop, as
  // does a full array.
  while (g.deviceCount < kMaxDevices && VxDriverManagerFindDevice(&req, &d, &v) > 0) {
    // The found indices are checked against the driver list before they are used to index it.
    if (entries && d < int32_t(count) && v < int32_t(entries[d].deviceCount)) {
      const VxDriverEntry& e = entries[d];
      ZeDisplayDevice* out = &g.devices[g.deviceCount];
      // A device without an allowed mode does not advance deviceCount, so its slot is cleared and
      // used for the next one.
      if (TakeModes(out, e.devices[v])) {
        out->driverIndex = d;
        out->deviceIndex = v;
        char id[64];
        // Driver 0, device 1 becomes "DeviceID(00/01)". The ID links the device's text, group,
        // resolutions and controls, so it must be unique per device.
        std::snprintf(id, sizeof id, "DeviceID(%02ld/%02ld)", long(d), long(v));
        VxMenuCopyName(out->idText, id);
        CopyText(out->driverName, sizeof out->driverName, e.name);
        // The name may fill its array without a terminator, so its length is bounded by the
        // array's size.
        const std::string device(e.devices[v].name, strnlen(e.devices[v].name,
                                                            sizeof e.devices[v].name));
        CopyText(out->deviceName, sizeof out->deviceName, device.c_str());
        std::string text = std::string(out->driverName) + "/" + out->deviceName;
        // The cast keeps characters above 127 from reaching tolower as negative values, for which
        // it is undefined.
        for (char& c : text) c = char(std::tolower(uint8_t(c)));
        CopyText(out->displayText, sizeof out->displayText, text.c_str());
        ++g.deviceCount;
      } else {
        std::memset(out, 0, sizeof *out);
      }
    }
    ++v;  // the search goes on after this device
  }
  // Finding no device is still a success; only a failed allocation gives 0.
  return 1;
}

uint32_t ZeDisplayDeviceCount() { return g.deviceCount; }
// The pointer stays valid until the list is next built or freed.
const ZeDisplayDevice* ZeDisplayDeviceAt(uint32_t i) {
  return i < g.deviceCount ? &g.devices[i] : nullptr;
}

// ---- the display module -----------------------------------------------------------------------

uint32_t ZeDeviceGroupControlHandler(VxObject*, uint32_t message, uintptr_t, uintptr_t) {
  // Even a device of one resolution keeps its control.
  return message == vxMENUMSG_DISABLE ? 0 : 1;
}

int ZeDisplayFrameOpen() {
  // The list has to exist before a menu scene loads, because the template handlers read it while
  // their widgets are created.
  if (!ZeDisplayDevicesBuild()) return 0;
  const uint32_t base = VxMenuBaseGetType(), text = VxMenuTextBoxGetType();
  if (!Register(&g.deviceNamePlace, DeviceNamePlaceHandler, sizeof(ZeAttachPlace), base,
                "DeviceNamePlace") ||
      !Register(&g.resolutionPlace, ResolutionPlaceHandler, sizeof(MenuBase), base,
                "ResolutionPlace") ||
      !Register(&g.resolutionControl, ResolutionControlHandler, sizeof(MenuBase), base,
                "ResolutionControl") ||
      !Register(&g.deviceGroup, ZeMenuPassThroughHandler, sizeof(ZeDeviceGroup),
                VxMenuGroupGetType(), "") ||
      !Register(&g.resolutionItem, ZeMenuPassThroughHandler, sizeof(ZeResolutionItem), text, "") ||
      !Register(&g.lodPlace, LodPlaceHandler, sizeof(ZeAttachPlace), base, "LODPlace") ||
      !Register(&g.detailItem, ZeMenuPassThroughHandler, sizeof(ZeDetailItem), text, "") ||
      !Register(&g.deviceGroupControl, ZeDeviceGroupControlHandler, sizeof(MenuGroupControl),
                VxMenuGroupControlGetType(), "DeviceGroupControl"))
    return 0;
  g.displayOpen = true;
  return 1;
}

void ZeDisplayFrameClose() {
  // Widgets hold copies of the names, indices and mode sizes, not pointers into this list.
  ZeDisplayDevicesFree();
  g.displayOpen = false;
}
int ZeDisplayFrameIsOpen() { return g.displayOpen; }

int ZeDisplayFrameGetChoice(ZeDeviceGroup** device, ZeResolutionItem** resolution,
                            ZeDetailItem** detail) {
  // The outputs are cleared here and filled only once the three parts are found, so a caller never
  // gets a partial choice.
  if (device) *device = nullptr;
  if (resolution) *resolution = nullptr;
  if (detail) *detail = nullptr;
  MenuGroup* adapter = ZeMenuFindGroup("GAME_ADAPTER");
  const char* name = ZeMenuGroupCurrentName(adapter);
  // Several widgets share the item's name; asking for the group class picks the one that holds the
  // resolutions and makes the cast valid.
  auto* group = name ? reinterpret_cast<ZeDeviceGroup*>(
                           VxMenuGroupFindItem(adapter, name, g.deviceGroup))
                     : nullptr;
  const char* mode = group ? ZeMenuGroupCurrentName(&group->group) : nullptr;
  auto* item = mode ? reinterpret_cast<ZeResolutionItem*>(
                          VxMenuGroupFindItem(&group->group, mode, g.resolutionItem))
                    : nullptr;
  // The detail level does not depend on the chosen device, so it is looked up from its own group.
  MenuGroup* lod = ZeMenuFindGroup("GAME_LOD");
  const char* level = ZeMenuGroupCurrentName(lod);
  auto* chosen =
      level ? reinterpret_cast<ZeDetailItem*>(VxMenuGroupFindItem(lod, level, g.detailItem))
            : nullptr;
  if (!group || !item || !chosen) return 0;
  if (device) *device = group;
  if (resolution) *resolution = item;
  if (detail) *detail = chosen;
  return 1;
}

int ZeDisplayFrameApplyChoices() {
  ZeDeviceGroup* device = nullptr;
  ZeResolutionItem* mode = nullptr;
  ZeDetailItem* detail = nullptr;
  // Nothing is changed unless device, resolution and detail are all known.
  if (!ZeDisplayFrameGetChoice(&device, &mode, &detail)) return 0;
  ZeDisplaySetDetailLevel(detail->level);
  ZeDisplaySetSettings(device->driverName, device->deviceName, mode->width, mode->height,
                       mode->depth);
  ZeDisplaySetDevice(uint32_t(device->driverIndex), uint32_t(device->deviceIndex));
  // The actual switch comes last, after detail level, settings and device have been recorded.
  ZeDisplaySwitchMode(device->driverIndex, device->deviceIndex, mode->width, mode->height,
                      mode->depth);
  return 1;
}

uint32_t ZeDeviceNamePlaceGetType() { return g.deviceNamePlace; }
uint32_t ZeDeviceGroupGetType() { return g.deviceGroup; }
uint32_t ZeResolutionItemGetType() { return g.resolutionItem; }
uint32_t ZeDetailItemGetType() { return g.detailItem; }
uint32_t ZeDeviceGroupControlGetType() { return g.deviceGroupControl; }

// ---- the music and controls module ------------------------------------------------------------

uint32_t ZeMusicGroupHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b) {
  auto* group = reinterpret_cast<MenuGroup*>(object);
  if (!group) return 1;
  MenuBase* w = &group->bar.base;
  // This handler runs ahead of the base, so the current name is still that of the item being left.
  // Returning 1 then lets the base finish the step.
  if (message == vxMENUMSG_ANIM_DONE && w->stepPending) {
    // The item being left, just before the group moves on.
    if (const char* left = ZeMenuGroupCurrentName(group)) SwitchMusic(left);
    return 1;
  }
  if (message == vxMENUMSG_GROUP_NEXT || message == vxMENUMSG_GROUP_PREV) {
    // An item that hides at once makes the step whole without an animation's end.
    const char* current = ZeMenuGroupCurrentName(group);
    char left[vxMENU_NAME_SIZE + 1] = {};
    // Copied before the base handler moves the group; the extra byte keeps a name of full width
    // terminated.
    if (current) std::memcpy(left, current, vxMENU_NAME_SIZE);
    const int32_t before = group->currentItem;
    const bool pending = w->stepPending != 0;
    const uint32_t r = VxMenuGroupHandler(object, message, a, b);
    // Switches here only if the step began and finished inside this call. A step still pending is
    // left to the animation's end, and one already under way before is not counted, so a change
    // switches the music once.
    if (current && !pending && !w->stepPending && group->currentItem != before) SwitchMusic(left);
    return r;
  }
  return 1;
}

uint32_t ZeControlObjectHandler(VxObject* object, uint32_t message, uintptr_t, uintptr_t) {
  // Items start enabled; the group's post-load may disable some of them later.
  if (object && message == vxOBJMSG_CREATE) reinterpret_cast<ZeControlObject*>(object)->enabled = 1;
  return 1;
}

uint32_t ZeControlsGroupHandler(VxObject* object, uint32_t message, uintptr_t, uintptr_t) {
  auto* group = reinterpret_cast<MenuGroup*>(object);
  if (!group) return 1;
  const int32_t c = group->currentItem, n = int32_t(group->itemCount);
  // A step under way keeps its place: the base refuses the new one.
  const bool stepping = group->bar.base.stepPending != 0;
  switch (message) {
    case vxMENUMSG_GROUP_NEXT: {
      if (n <= 0 || stepping) return 1;
      const int32_t f = NextEnabled(group, c, +1);
      // No other enabled item: 0 stops the message, so the base does not step onto a disabled one.
      if (f == c) return 0;
      // The base steps one item forward from here onto f.
      group->currentItem = f == 0 ? n - 1 : f - 1;
      return 1;
    }
    case vxMENUMSG_GROUP_PREV: {
      if (n <= 0 || stepping) return 1;
      const int32_t f = NextEnabled(group, c, -1);
      if (f == c) return 0;
      // The base steps back from here onto f, wrapping at the start. With 3 items, f = 0 sets 1,
      // and f = 2 sets 0, from which the step wraps to 2.
      group->currentItem = f + 1 == n ? 0 : f + 1;
      return 1;
    }
    case vxOBJMSG_POST_LOAD:
      // Without a joystick both the joystick and the wheel items are disabled; with one, they stay
      // as created.
      if (ZeInputHasJoystick()) return 1;
      VxMenuGroupForEachItem(group, "GAME_CONTROLS_JOYSTICK", DisableItem, 0, 0);
      VxMenuGroupForEachItem(group, "GAME_CONTROLS_WHEEL", DisableItem, 0, 0);
      // The current item may just have been disabled, so the next enabled one takes its place. If
      // none is enabled, it stays where it is.
      if (!ItemEnabled(group, c)) group->currentItem = NextEnabled(group, c, +1);
      return 1;
    default:
      return 1;
  }
}

int ZeMusicControlsFrameOpen() {
  const uint32_t groupBase = VxMenuGroupGetType();
  if (!Register(&g.musicGroup, ZeMusicGroupHandler, sizeof(MenuGroup), groupBase, "MusicGroup") ||
      !Register(&g.controlsGroup, ZeControlsGroupHandler, sizeof(MenuGroup), groupBase,
                "ControlsGroup") ||
      !Register(&g.controlObject, ZeControlObjectHandler, sizeof(ZeControlObject),
                VxMenuTextBoxGetType(), "ControlObject"))
    return 0;
  // Set only after the three classes are registered; a failure returns before this.
  g.musicOpen = true;
  return 1;
}
void ZeMusicControlsFrameClose() { g.musicOpen = false; }
int ZeMusicControlsFrameIsOpen() { return g.musicOpen; }

int ZeMusicControlsGetGroups(MenuGroup** music, MenuGroup** controls) {
  // Either result may be null when the loaded menu lacks that group. The return value is 1
  // regardless, so callers must check the pointers.
  if (music) *music = ZeMenuFindGroup("GAME_MUSIC");
  if (controls) *controls = ZeMenuFindGroup("GAME_CONTROLS");
  return 1;
}

// Passing null for either function restores the standard play or pause.
void ZeMusicControlsSetSwitches(int (*play)(), int (*pause)()) {
  g.play = play;
  g.pause = pause;
}

uint32_t ZeMusicGroupGetType() { return g.musicGroup; }
uint32_t ZeControlsGroupGetType() { return g.controlsGroup; }
uint32_t ZeControlObjectGetType() { return g.controlObject; }

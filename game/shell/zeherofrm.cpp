/*
 * Builds the character selection menu from the player's progression and keeps the race button in
 * step with the character on show. When a template object is created, TemplateHandler walks the
 * character items, hands each to MakeFor to make the matching widget under the template's attach
 * ID, and then hides the template. The picture widgets serve as the selector's items: a mode
 * change or refresh copies the lock states of that mode into them, and showing one decides whether
 * the race may start. Type numbers in g steer all of this, so ZeHeroFrameOpen has to register the
 * types before a menu scene creates such objects.
 */
#include "game/shell/zeherofrm.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/core/vxalgebra.h"
#include "engine/core/vxcommon.h"
#include "engine/core/vxuserdata.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "engine/toolkits/menu/vxmenutext.h"
#include "game/shell/zecourse.h"
#include "game/shell/zecoursefrm.h"
#include "game/shell/zefrmutl.h"
#include "game/shell/zemainfrm.h"
#include "game/shell/zemenu.h"
#include "game/shell/zepstat.h"

namespace {

// The type numbers are filled by Register; MakeFor and TemplateHandler compare an object's type
// with them to tell the four template kinds apart, as these share one handler.
struct State {
  uint32_t selector = 0, item = 0, picture = 0, name = 0, phrase = 0, details = 0;
  uint32_t picturePlace = 0;
  bool open = false, picturesOpen = false;
  int characterAllowed = 1;
} g;

struct Phrase {
  const char* key;
  const char* lines[2];
};
constexpr Phrase kPhrases[8] = {
    {"gavrilo", {"I'm the one with", "all the moves"}},
    {"nessa", {"Mess with me", "and I'll take you out!"}},
    {"halvor", {"Nobody messes", "with Halvor"}},
    {"tal", {"I always come first", ""}},
    {"dorin", {"To look this good", "you've got to be the best"}},
    {"lysa", {"They may chase me", "but they never catch me!"}},
    {"selvia", {"Being on top", "is the name of the game"}},
    {"brenik", {"Only the best will do!", ""}},
};

// MakeFor creates widgets under this lower-case ID and ZeHeroItemSetState looks them up by it, so
// both must form it here. The cast to uint8_t matters because tolower is undefined for negative
// char values.
void Lower(char* out, const char* in) {
  char name[zeHEROFRM_NAME_SIZE];
  ZeFrameCopyText(name, sizeof name, in);
  for (char* c = name; *c; ++c) *c = char(std::tolower(uint8_t(*c)));
  VxMenuCopyName(out, name);
}

// The index must pass both the group's item count and the fixed limit vxMENUGROUP_ITEMS before
// itemNames is read; the negative test comes first because the cast would turn -1 into a huge
// number.
ZeHeroItemWidget* ItemOf(HeroSelector* s, int32_t index) {
  MenuGroup* grp = &s->group;
  if (index < 0 || uint32_t(index) >= grp->itemCount || uint32_t(index) >= vxMENUGROUP_ITEMS)
    return nullptr;
  return reinterpret_cast<ZeHeroItemWidget*>(
      VxMenuGroupFindItem(grp, grp->itemNames[index], g.item));
}

// ---- templates -----------------------------------------------------------------------------

struct Walk {
  ZeHeroTemplate* tmpl;
  // The template's HeroNameExtra, appended to the character's name to form a texture or model file
  // name. It stays empty for name and phrase templates.
  char extra[vxUSERDATA_LINE_SIZE];
  // Which phrase line to show, 0 or 1; set for phrase templates only.
  int line;
};

MenuBase* MakeText(ZeHeroTemplate* t, const char* id, const char* text) {
  VxClump* clone = t->base.clump ? VxClumpClone(t->base.clump) : nullptr;
  MenuBase* w = ZeFrameCreateWidget(VxMenuTextBoxGetType(), clone,
                                    ZeFrameItemDesc(&t->base, id, t->attachId, 1));
  if (w) VxMenuTextBoxSetText(w, text);
  return w;
}

// Gives a character its model, loaded from the COM folder below the character's own folder. Each
// failure leaves the character without a details widget and the walk goes on.
void MakeDetails(Walk* walk, const ZeCharacterItem* item, const char* id) {
  ZeHeroTemplate* t = walk->tmpl;
  if (!t->base.clump || !t->base.clump->root || !item->folder[0]) return;
  char com[vxMENU_PATH_SIZE], file[vxMENU_PATH_SIZE];
  // snprintf returns the length it needed, so a result at or above the buffer size means the path
  // was cut; giving up avoids loading under a wrong name.
  if (std::snprintf(com, sizeof com, "%s\\COM", item->folder) >= int(sizeof com) ||
      std::snprintf(file, sizeof file, "%s%s", item->name, walk->extra) >= int(sizeof file))
    return;
  VxClump* clump = nullptr;
  {
    // The block ends the search folder object's life right after this one load.
    ZeFrameSearchFolder path(com);
    clump = VxClumpLoad(file);
  }
  if (!clump) return;
  // The former root is remembered because ZeFrameRehang leaves another frame as clump->root, and
  // it is the former one that gets moved below it.
  VxFrame* old = clump->root;
  if (!old || !ZeFrameRehang(clump, t->base.clump->root->model)) {
    VxClumpDestroy(&clump);
    return;
  }
  // The model stands where the template's box had its centre.
  VxVector centre{};
  // The position of the old root is relative to the new one, so the box centre is brought into
  // that frame. With an unrotated root at (10,0,0) and a centre at (12,1,0), the model goes to
  // (2,1,0).
  VxInvTransformPoint(&t->base.clump->bounds.centre, &clump->root->model, &centre);
  old->model.pos = centre;
  // The frame must be marked as changed before VxClumpUpdate, or the update could keep the old
  // placement.
  old->model.changed = 1;
  VxFrameInvalidate(old);
  VxClumpUpdate(clump);
  ZeFrameCreateWidget(VxMenuBaseGetType(), clump, ZeFrameItemDesc(&t->base, id, t->attachId, 0));
}

// Called once per character. It answers 2 whatever happened, so a character whose widget fails
// does not stop the walk for the rest.
int MakeFor(const ZeCharacterItem* item, void* a, void*) {
  auto* walk = static_cast<Walk*>(a);
  ZeHeroTemplate* t = walk->tmpl;
  char id[vxMENU_NAME_SIZE];
  Lower(id, item->name);
  const uint32_t type = t->base.header.type;
  if (type == g.name) {
    MakeText(t, id, id);
  } else if (type == g.phrase) {
    MakeText(t, id, ZeHeroFramePhrase(item->name, walk->line));
  } else if (type == g.picture) {
    VxClump* copy = t->base.clump ? VxClumpCopy(t->base.clump) : nullptr;
    char bin[vxMENU_PATH_SIZE], texture[vxMENU_PATH_SIZE];
    if (copy && item->folder[0] &&
        std::snprintf(bin, sizeof bin, "%s\\BIN", item->folder) < int(sizeof bin) &&
        std::snprintf(texture, sizeof texture, "%s%s", item->name, walk->extra) <
            int(sizeof texture))
      ZeFrameSetFirstTexture(copy, bin, texture);
    // The widget gets the type g.item rather than the template's own, so its creation does not run
    // TemplateHandler again. It is made even when the texture name did not fit or the folder is
    // empty.
    auto* w = reinterpret_cast<ZeHeroItemWidget*>(
        ZeFrameCreateWidget(g.item, copy, ZeFrameItemDesc(&t->base, id, t->attachId, 0)));
    if (w) {
      // Open is a starting value; the selector writes the real state at its next mode change or
      // refresh.
      w->state = zePRG_OPEN;
      ZeFrameCopyText(w->name, sizeof w->name, item->name);
      ZeFrameCopyText(w->folder, sizeof w->folder, item->folder);
    }
  } else if (type == g.details) {
    MakeDetails(walk, item, id);
  }
  return 2;
}

uint32_t TemplateHandler(VxObject* object, uint32_t message, uintptr_t, uintptr_t b) {
  auto* t = reinterpret_cast<ZeHeroTemplate*>(object);
  if (!t || message != vxOBJMSG_CREATE) return 1;
  const uint32_t type = t->base.header.type;
  // One byte larger than the ID and zeroed, so the name in the error reports ends properly even
  // when the ID fills its whole array.
  char name[vxMENU_NAME_SIZE + 1] = {};
  std::memcpy(name, t->base.ID, vxMENU_NAME_SIZE);
  char attach[vxUSERDATA_LINE_SIZE];
  // Without an attach ID nothing is made, and the early return leaves the template unhidden.
  if (!ZeFrameUserValue(b, "AttachID", attach, sizeof attach)) {
    VxErrorReport("Character frame: the template %s has no AttachID", name);
    return 1;
  }
  VxMenuCopyName(t->attachId, attach);
  Walk walk{t, {}, 0};
  if ((type == g.picture || type == g.details) &&
      !ZeFrameUserValue(b, "HeroNameExtra", walk.extra, sizeof walk.extra)) {
    VxErrorReport("Character frame: the template %s has no HeroNameExtra", name);
    return 1;
  }
  if (type == g.phrase) {
    const auto* r = reinterpret_cast<const VxWorldObjectRecord*>(b);
    walk.line = VxUserDataGetInt32(r ? r->userData : nullptr, "Number", 0) == 0 ? 0 : 1;
  }
  ZeGmPrgForEachCharacterItem(MakeFor, &walk, nullptr);
  t->base.Hidden = 1;
  return 1;
}

// Types with the usual menu flags take the short way. Others, here the details template, are
// registered step by step; the object type comes first because the base and the user data name are
// attached to the number it stores in *type.
int Register(uint32_t* type, VxObjectHandler handler, uint32_t size, uint32_t base,
             const char* name, uint32_t flags = vxMENU_TYPE_FLAGS) {
  if (flags == vxMENU_TYPE_FLAGS) return VxMenuRegisterClass(type, handler, size, base, name);
  return VxObjectRegisterType(type, handler, size, flags, 10) && VxObjectSetBaseType(*type, base) &&
         VxUserDataRegisterType(int32_t(*type), name);
}

}  // namespace

uint32_t ZeHeroSelectorGetType() { return g.selector; }
uint32_t ZeHeroItemGetType() { return g.item; }

const char* ZeHeroFramePhrase(const char* name, int line) {
  if (!name) return "";
  for (const Phrase& p : kPhrases)
    if (strcasecmp(p.key, name) == 0) return p.lines[line == 0 ? 0 : 1];
  return "";
}

ZeHeroItemWidget* ZeHeroFrameGetCurrentItem() {
  MenuGroup* grp = ZeMenuFindGroup("GAME_CHARACTER");
  const char* current = ZeMenuGroupCurrentName(grp);
  if (!current) return nullptr;
  return reinterpret_cast<ZeHeroItemWidget*>(VxMenuGroupFindItem(grp, current, g.item));
}

int ZeHeroFrameIsCharacterAllowed() { return g.characterAllowed; }

// The race needs both a character and a course. Allowing the character while the course is still
// barred records the flag but leaves both buttons as they are. Otherwise 1 shows BUTTON_RACE and
// hides RACE_DISABLED, and 0 does the reverse.
void ZeHeroFrameSetCharacterAllowed(int allowed) {
  g.characterAllowed = allowed;
  if (allowed == 1 && ZeCourseFrameIsCourseAllowed() == 0) return;
  ZeFrameSetHidden("BUTTON_RACE", allowed != 1);
  ZeFrameSetHidden("RACE_DISABLED", allowed != 0);
}

// Progression walk callback that copies the state for the selector's mode into the matching
// picture widget; characters without a widget are passed over.
int ZeHeroItemSetState(const ZeCharacterItem* item, void* selector, void*) {
  auto* s = static_cast<HeroSelector*>(selector);
  if (!item || !s) return 2;
  char id[vxMENU_NAME_SIZE];
  Lower(id, item->name);
  auto* w = reinterpret_cast<ZeHeroItemWidget*>(VxMenuGroupFindItem(&s->group, id, g.item));
  if (w) w->state = s->mode ? item->trialState : item->arcadeState;
  return 2;
}

int ZeHeroFrameApplyChoices() {
  const ZeHeroItemWidget* item = ZeHeroFrameGetCurrentItem();
  if (!item) return 0;
  ZeCharacterDescriptionSetName(item->name);
  ZeCharacterDescriptionSetFolder(item->folder);
  return 1;
}

uint32_t ZeHeroSelectorHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t) {
  auto* s = reinterpret_cast<HeroSelector*>(object);
  if (!s) return 1;
  MenuGroup* grp = &s->group;
  switch (message) {
    case vxOBJMSG_CREATE:
      s->mode = 0;
      return 1;
    // Answers whether a neighbour exists, so the selection does not wrap: with 8 items, item 0
    // refuses PREV and item 7 refuses NEXT because 7 + 1 is not below 8.
    case vxMENUMSG_GROUP_PREV:
      return grp->currentItem >= 1 ? 1 : 0;
    case vxMENUMSG_GROUP_NEXT:
      return grp->currentItem + 1 < int32_t(grp->itemCount) ? 1 : 0;
    case vxMENUMSG_SAVE:
    case vxMENUMSG_HIDE:
      // A group without a current item has a negative index, which must not be stored as an
      // unsigned one.
      if (grp->currentItem >= 0) ZePStatSetLastCharacter(s->mode, uint32_t(grp->currentItem));
      return 1;
    case zeMSG_MENU_MODE_CHANGED:
    case zeMSG_MENU_REFRESH: {
      // The mode comes first, since both the remembered character and the states depend on it. A
      // null argument keeps the present mode.
      if (a) s->mode = *reinterpret_cast<const int32_t*>(a) == 0 ? 0 : 1;
      uint32_t last = 0;
      ZePStatGetLastCharacter(s->mode, &last);
      // The remembered index may lie beyond this group's items; it then falls back to the first.
      grp->currentItem = last < grp->itemCount ? int32_t(last) : 0;
      // The states must be refreshed before the current item's state is read below. No current
      // item counts as not allowed.
      ZeGmPrgForEachCharacterItem(ZeHeroItemSetState, s, nullptr);
      const ZeHeroItemWidget* current = ItemOf(s, grp->currentItem);
      ZeHeroFrameSetCharacterAllowed(current && current->state != zePRG_LOCKED ? 1 : 0);
      return 0;
    }
    default:
      return 1;
  }
}

uint32_t ZeHeroItemHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b) {
  auto* w = reinterpret_cast<ZeHeroItemWidget*>(object);
  if (!w) return 1;
  if (message == vxMENUMSG_SHOW) {
    // Allowed is set first and withdrawn below for a locked character, so moving from a locked to
    // an open one brings the race button back.
    ZeHeroFrameSetCharacterAllowed(1);
    ZeFrameSetHidden("HERO_DISABLED", w->state != zePRG_LOCKED);
    if (w->state == zePRG_LOCKED) {
      // The overlay gets the item's own message and arguments, so it appears and leaves together
      // with the picture.
      ZeFrameSend("HERO_DISABLED", vxMENUMSG_SHOW, a, b);
      ZeHeroFrameSetCharacterAllowed(0);
    }
  } else if (message == vxMENUMSG_HIDE && w->state == zePRG_LOCKED) {
    ZeFrameSend("HERO_DISABLED", vxMENUMSG_HIDE, a, b);
  }
  return 1;
}

// Replaces a place holder in any menu scene by a copy showing the named character's picture. It
// reads the character descriptions, not the progression, so lock states play no part. An unknown
// name leaves the place holder visible.
uint32_t ZePicturePlaceHandler(VxObject* object, uint32_t message, uintptr_t, uintptr_t b) {
  auto* w = reinterpret_cast<MenuBase*>(object);
  if (!w || message != vxOBJMSG_CREATE) return 1;
  char name[vxUSERDATA_LINE_SIZE];
  if (!ZeFrameUserValue(b, "Name", name, sizeof name)) return 1;
  const ZeCharacterDescription* character = ZeCharacterDescriptionFind(name);
  if (!character || !w->clump) return 1;
  VxClump* copy = VxClumpCopy(w->clump);
  char texture[vxMENU_PATH_SIZE];
  if (copy && std::snprintf(texture, sizeof texture, "%s$", character->name) < int(sizeof texture))
    ZeFrameSetFirstTexture(copy, character->folder, texture);
  VxMenuBaseDesc d = ZeFrameItemDesc(w, name, "", 0);
  d.mask = vxMENUBASE_ID | vxMENUBASE_APPEAR_TYPES | vxMENUBASE_APPEAR_SPEED;  // 97
  if (copy) ZeFrameCreateWidget(VxMenuBaseGetType(), copy, d);
  w->Hidden = 1;
  return 1;
}

// Registration stops at the first failure and leaves the frame marked closed. Each size covers the
// whole derived struct, whose first member is the base the type is given.
int ZeHeroFrameOpen() {
  const uint32_t base = VxMenuBaseGetType();
  if (!Register(&g.selector, ZeHeroSelectorHandler, sizeof(HeroSelector), VxMenuGroupGetType(),
                "HeroSelector") ||
      !Register(&g.picture, TemplateHandler, sizeof(ZeHeroTemplate), base, "HeroPicture") ||
      !Register(&g.item, ZeHeroItemHandler, sizeof(ZeHeroItemWidget), base, "") ||
      !Register(&g.name, TemplateHandler, sizeof(ZeHeroTemplate), base, "HeroName") ||
      !Register(&g.phrase, TemplateHandler, sizeof(ZeHeroTemplate), base, "HeroPhrase") ||
      !Register(&g.details, TemplateHandler, sizeof(ZeHeroTemplate), base, "HeroDetails",
                zeHERO_DETAILS_TYPE_FLAGS))
    return 0;
  g.characterAllowed = 1;
  g.open = true;
  return 1;
}
// Only the flag changes; the types stay registered.
void ZeHeroFrameClose() { g.open = false; }
int ZeHeroFrameIsOpen() { return g.open; }

int ZePicturePlaceFrameOpen() {
  if (!Register(&g.picturePlace, ZePicturePlaceHandler, sizeof(MenuBase), VxMenuBaseGetType(),
                "PicturePlace"))
    return 0;
  g.picturesOpen = true;
  return 1;
}
void ZePicturePlaceFrameClose() { g.picturesOpen = false; }
int ZePicturePlaceFrameIsOpen() { return g.picturesOpen; }

/*
 * Builds and runs the course selection screen: widgets are made for the progression's course
 * items, the controls step between them, and the chosen one goes into the game set-up.
 * ZeCourseFrameOpen must register the classes first, as the types kept in g drive both creation
 * and lookup. When a template is created it walks the progression and makes widgets whose ID comes
 * from ZeCourseFrameItemName, so one ID names an item's texts, picture, model and arrow together.
 * The selector then copies lock states from the progression into the item widgets and decides
 * where a step ends. A shown item widget in turn switches the completed and locked signs and the
 * race button.
 */
#include "game/shell/zecoursefrm.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/core/vxuserdata.h"
#include "game/shell/zecourse.h"
#include "game/shell/zecoursekey.h"
#include "game/shell/zefrmutl.h"
#include "game/shell/zeherofrm.h"
#include "game/shell/zemainfrm.h"
#include "game/shell/zemenu.h"
#include "game/shell/zepstat.h"
#include "game/shell/zesetup.h"

namespace {

// The class types filled in by ZeCourseFrameOpen, and the frame's own flags. courseAllowed holds
// the last value given to ZeCourseFrameSetCourseAllowed, even when the buttons were left alone
// because the character is not allowed.
struct State {
  uint32_t selector = 0, text = 0, item = 0, arrow = 0, part = 0;
  uint32_t model = 0, picture = 0, name = 0, direction = 0, difficulty = 0;
  bool open = false;
  int courseAllowed = 1;
} g;

// Indexed by an item's direction, and kDifficulties by its difficulty, so the order of the entries
// must follow those numbers.
const char* const kDirections[2] = {"straight", "reverse"};
const char* const kDifficulties[3] = {"newcomer", "master", "ace"};

// The key of the item's course direction; a placeholder has none and gets its course's.
void ItemKey(const ZeCourseItem* item, char* out, uint32_t size) {
  if (item->key[0])
    ZeFrameCopyText(out, size, item->key);
  else
    ZeCourseKeyMake(item->name, int(item->direction), out, size);
}

// Finds by name and by type, because the texts, model parts and arrow of an item carry the same ID
// as its ZeCourseItemWidget. The index is checked against both the item count and the size of the
// name table before itemNames is read.
ZeCourseItemWidget* ItemOf(CourseSelector* s, int32_t index) {
  MenuGroup* grp = &s->group;
  if (index < 0 || uint32_t(index) >= grp->itemCount || uint32_t(index) >= vxMENUGROUP_ITEMS)
    return nullptr;
  return reinterpret_cast<ZeCourseItemWidget*>(
      VxMenuGroupFindItem(grp, grp->itemNames[index], g.item));
}

// Open: any state but locked; an index without an item counts as locked.
bool Open(CourseSelector* s, int32_t index) {
  const ZeCourseItemWidget* item = ItemOf(s, index);
  return item && item->state != zePRG_LOCKED;
}

// Must run after a change of mode: the widgets hold only the state of one mode, and the lock tests
// read it from there.
void RefreshStates(CourseSelector* s) {
  ZeGmPrgForEachCourseItem(ZeCourseItemSetState, s, nullptr);
}

// The message argument is a pointer to a 32-bit mode, not the mode itself. Null keeps the current
// mode, and a value other than 0 becomes 1.
uint32_t ModeOf(uintptr_t a, uint32_t current) {
  if (!a) return current;
  return *reinterpret_cast<const int32_t*>(a) == 0 ? 0 : 1;
}

// The course steps: from k towards f (inclusive) the first open item, else f with the
// difficulty and direction controls locked.
int32_t CourseTarget(CourseSelector* s, int32_t k) {
  // The first item of k's course: k = 8 gives f = 6, so items 8, 7 and 6 are tried and the search
  // never leaves the course.
  const int32_t f = int32_t(zeCOURSE_ITEMS_PER_COURSE) * (k / int32_t(zeCOURSE_ITEMS_PER_COURSE));
  for (int32_t i = k; i >= f; --i)
    if (Open(s, i)) {
      ZeCourseFrameLockDifDir(0);
      return i;
    }
  ZeCourseFrameLockDifDir(1);
  return f;
}

// 0: no step; 1: the step to s->target.
int ChooseTarget(CourseSelector* s, const MenuBase* sender) {
  // Works on indices where six in a row are one course, even ones straight and odd ones reverse.
  // On success s->target holds the item to land on, which ZeCourseSelectorHandler and AimStep use
  // later; on 0 the group must not move.
  const int32_t c = s->group.currentItem, n = int32_t(s->group.itemCount);
  const int32_t per = int32_t(zeCOURSE_ITEMS_PER_COURSE);
  const char* id = sender ? sender->ID : "";
  char name[vxMENU_NAME_SIZE + 1] = {};
  std::memcpy(name, id, vxMENU_NAME_SIZE);
  s->target = c;
  if (strcasecmp(name, "CTRL_DIFDIR_NEXT") == 0) {
    // From the course's last item, such as c = 5, the next index would belong to another course.
    if ((c + 1) % per == 0) return 0;
    if (c % per == 0 && !Open(s, c)) return 0;
    if (!Open(s, c + 1)) {
      // A locked reverse item may be looked at, a locked straight one not.
      if ((c + 1) % 2 == 0) return 0;
      // From c = 2 a locked item 3 is accepted, being the reverse of the same difficulty; from c =
      // 1 a locked item 2 is refused above.
      s->target = c + 1;
      return 1;
    }
    s->target = c + 1;
    return 1;
  }
  if (strcasecmp(name, "CTRL_DIFDIR_PREV") == 0) {
    // The first test also keeps c - 1 from falling below 0 or into the course before.
    if (c % per == 0 || !Open(s, c - 1)) return 0;
    s->target = c - 1;
    return 1;
  }
  if (strcasecmp(name, "CTRL_COURSE_NEXT") == 0) {
    // Keeps the place within the course: with 12 items, c = 5 aims at 11, while c = 7 would need
    // 13 and is refused.
    if (c + per >= n) return 0;
    s->target = CourseTarget(s, c + per);
    return 1;
  }
  if (strcasecmp(name, "CTRL_COURSE_PREV") == 0) {
    if (c - per < 0) return 0;
    s->target = CourseTarget(s, c - per);
    return 1;
  }
  return 1;
}

// Sets the state directly instead of sending a hide message, so ZeCourseItemHandler does not run
// for the item passed over. ShowMember does send its message, because the signs and the race
// button must follow the item landed on.
int HideMember(MenuBase* w, uintptr_t, uintptr_t) {
  w->state = vxMENU_STATE_HIDDEN;
  return 1;
}

int ShowMember(MenuBase* w, uintptr_t, uintptr_t) {
  VxObjectSend(&w->header, vxMENUMSG_SHOW, 1, 0);
  return 1;
}

// A step the group moves one item at a time: before it completes, its current index is put
// next to the target, so that the completion lands on it.
void AimStep(CourseSelector* s) {
  // Runs on vxMENUMSG_ANIM_DONE, before the group acts on it. A step from 2 to 8 by
  // vxMENUMSG_GROUP_NEXT sets the current index to 7, and the group's own single step then reaches
  // 8. The members of item 2 are hidden here, since the group no longer has 2 as its current item
  // when it completes.
  MenuGroup* grp = &s->group;
  MenuBase* w = &grp->bar.base;
  if (!w->stepPending || grp->currentItem == s->target) return;
  if (w->stepMessage != vxMENUMSG_GROUP_NEXT && w->stepMessage != vxMENUMSG_GROUP_PREV) return;
  if (s->target < 0 || uint32_t(s->target) >= grp->itemCount) return;
  VxMenuGroupForEachItem(grp, grp->itemNames[grp->currentItem], HideMember, 0, 0);
  grp->currentItem = w->stepMessage == vxMENUMSG_GROUP_NEXT ? s->target - 1 : s->target + 1;
}

// ---- templates -----------------------------------------------------------------------------

struct Walk {
  // What a template passes to MakeFor for the length of one walk. The two arrow clumps are loaded
  // once and cloned for the items; priority is the base to which the "Mark" clump adds 1 and the
  // arrow 2.
  ZeCourseTemplate* tmpl;
  VxClump* sArrow;
  VxClump* rArrow;
  char extra[vxUSERDATA_LINE_SIZE];
  int32_t priority;
};

// The name and folder are copied into the widget, so ZeCourseFrameApplyChoices can work from the
// widget alone. The state starts as open and holds until ZeCourseItemSetState replaces it.
ZeCourseItemWidget* MakeItem(ZeCourseTemplate* t, const ZeCourseItem* item, const char* id,
                             VxClump* clump) {
  auto* w = reinterpret_cast<ZeCourseItemWidget*>(
      ZeFrameCreateWidget(g.item, clump, ZeFrameItemDesc(&t->base, id, t->attachId, 0)));
  if (!w) return nullptr;
  w->state = zePRG_OPEN;
  w->direction = item->direction;
  w->difficulty = item->difficulty;
  ZeFrameCopyText(w->name, sizeof w->name, item->name);
  ZeFrameCopyText(w->folder, sizeof w->folder, item->folder);
  return w;
}

MenuBase* MakeText(ZeCourseTemplate* t, const char* id, const char* text, bool priority) {
  VxClump* clone = t->base.clump ? VxClumpClone(t->base.clump) : nullptr;
  VxMenuBaseDesc d = ZeFrameItemDesc(&t->base, id, t->attachId, 1);
  if (priority) {
    d.mask |= vxMENUBASE_RENDER_PRIORITY;
    d.RenderPriority = int32_t(zeCOURSE_DIFFICULTY_PRIORITY);
  }
  MenuBase* w = ZeFrameCreateWidget(g.text, clone, d);
  if (w) VxMenuTextBoxSetText(w, text);
  return w;
}

// The direction folder's sub-folder of an item ("" for a placeholder).
bool DirectionFolder(const ZeCourseItem* item, const char* sub, char* out, uint32_t size) {
  if (!item->folder[0]) return false;
  // Folder "F" with direction 1 and "\COM" gives "F\REVERSE\COM".
  const int n = std::snprintf(out, size, "%s\\%s%s", item->folder,
                              item->direction ? "REVERSE" : "STRAIGHT", sub);
  // snprintf returns the length it needed, so a path that was cut short fails here instead of
  // naming another folder.
  return n > 0 && uint32_t(n) < size;
}

// The template's own clump serves only as the place: its root matrix is where the loaded parts and
// the arrow are hung. Without a root nothing can be placed and the item gets neither.
void MakeModel(Walk* walk, const ZeCourseItem* item, const char* id) {
  ZeCourseTemplate* t = walk->tmpl;
  if (!t->base.clump || !t->base.clump->root) return;
  const VxMatrix& model = t->base.clump->root->model;
  char com[vxMENU_PATH_SIZE], file[vxMENU_PATH_SIZE];
  if (DirectionFolder(item, "\\COM", com, sizeof com) &&
      std::snprintf(file, sizeof file, "%s%s", item->name, walk->extra) < int(sizeof file)) {
    ZeFrameSearchFolder path(com);
    // At most two clumps are taken from the file, and either may be the one named "Mark", which is
    // given a render priority above the template's.
    VxClump* clumps[2] = {};
    uint32_t count = 2;
    if (VxClumpLoadAll(file, clumps, &count))
      for (uint32_t i = 0; i < count && i < 2; ++i) {
        const bool mark = clumps[i]->root && strcasecmp(clumps[i]->root->name, "Mark") == 0;
        if (!ZeFrameRehang(clumps[i], model)) {
          // A clump that could not be hung gets no widget, so it is destroyed here; the other one
          // is still tried.
          VxClumpDestroy(&clumps[i]);
          continue;
        }
        VxMenuBaseDesc d = ZeFrameItemDesc(&t->base, id, t->attachId, 0);
        if (mark) {
          d.mask |= vxMENUBASE_RENDER_PRIORITY;
          d.RenderPriority = walk->priority + 1;
        }
        ZeFrameCreateWidget(g.part, clumps[i], d);
      }
  }
  // Outside the block above, so a placeholder or a course whose model did not load still gets its
  // arrow.
  VxClump* arrow = item->direction ? walk->rArrow : walk->sArrow;
  VxClump* clone = arrow ? VxClumpClone(arrow) : nullptr;
  if (!clone) return;
  if (!ZeFrameRehang(clone, model)) {
    VxClumpDestroy(&clone);
    return;
  }
  VxMenuBaseDesc d = ZeFrameItemDesc(&t->base, id, t->attachId, 0);
  d.mask |= vxMENUBASE_RENDER_PRIORITY;
  d.RenderPriority = walk->priority + 2;
  auto* rot = reinterpret_cast<MenuRotated*>(ZeFrameCreateWidget(g.arrow, clone, d));
  // The two arrows turn in opposite senses.
  if (rot && !item->direction) rot->angularSpeed = -rot->angularSpeed;
}

// One handler serves the five template classes; the template's type decides what is made for the
// item.
int MakeFor(const ZeCourseItem* item, void* a, void*) {
  auto* walk = static_cast<Walk*>(a);
  ZeCourseTemplate* t = walk->tmpl;
  char id[vxMENU_NAME_SIZE];
  ZeCourseFrameItemName(item, id);
  const uint32_t type = t->base.header.type;
  if (type == g.name) {
    char key[zeCOURSE_KEY_SIZE], base[zeCOURSE_KEY_SIZE];
    ItemKey(item, key, sizeof key);
    // A key that cannot be split falls back to the item's plain name, so the text is not left
    // empty.
    if (!ZeCourseKeySplit(key, base, nullptr)) ZeFrameCopyText(base, sizeof base, item->name);
    MakeText(t, id, base, false);
  } else if (type == g.direction) {
    MakeText(t, id, kDirections[item->direction ? 1 : 0], false);
  } else if (type == g.difficulty) {
    // A difficulty outside the table shows the first entry instead of reading past its end.
    MakeText(t, id, kDifficulties[item->difficulty < 3 ? item->difficulty : 0], true);
  } else if (type == g.picture) {
    VxClump* copy = t->base.clump ? VxClumpCopy(t->base.clump) : nullptr;
    char bin[vxMENU_PATH_SIZE], texture[vxMENU_PATH_SIZE];
    // A placeholder shows the template's own look.
    if (copy && DirectionFolder(item, "\\BIN", bin, sizeof bin) &&
        std::snprintf(texture, sizeof texture, "%s%s%s", item->name, item->direction ? "r" : "",
                      walk->extra) < int(sizeof texture))
      ZeFrameSetFirstTexture(copy, bin, texture);
    // The picture template is the one that creates the g.item widgets. ItemOf, the state refresh
    // and ZeCourseFrameGetCurrentItem look for these, so without them the indices count as locked.
    // The widget is made even when the copy or its texture failed.
    MakeItem(t, item, id, copy);
  } else if (type == g.model) {
    MakeModel(walk, item, id);
  }
  return 2;
}

// Does its work once, on creation, with b as the user data of the template. A missing value is
// reported and ends the work before the walk, but 1 is still returned.
uint32_t TemplateHandler(VxObject* object, uint32_t message, uintptr_t, uintptr_t b) {
  auto* t = reinterpret_cast<ZeCourseTemplate*>(object);
  if (!t || message != vxOBJMSG_CREATE) return 1;
  const uint32_t type = t->base.header.type;
  // One byte longer than an ID, so that an ID filling its whole field still ends in a zero for the
  // report.
  char name[vxMENU_NAME_SIZE + 1] = {};
  std::memcpy(name, t->base.ID, vxMENU_NAME_SIZE);
  char attach[vxUSERDATA_LINE_SIZE];
  if (!ZeFrameUserValue(b, "AttachID", attach, sizeof attach)) {
    VxErrorReport("Course frame: the template %s has no AttachID", name);
    return 1;
  }
  VxMenuCopyName(t->attachId, attach);
  Walk walk{t, nullptr, nullptr, {}, 0};
  const bool files = type == g.model || type == g.picture;
  // Only the model and picture templates build file names, so only they need CourseNameExtra.
  if (files && !ZeFrameUserValue(b, "CourseNameExtra", walk.extra, sizeof walk.extra)) {
    VxErrorReport("Course frame: the template %s has no CourseNameExtra", name);
    return 1;
  }
  if (type == g.model) {
    char v[vxUSERDATA_LINE_SIZE];
    if (ZeFrameUserValue(b, "RenderPriority", v, sizeof v))
      walk.priority = int32_t(std::strtol(v, nullptr, 10));
    walk.sArrow = VxClumpLoad("SARROW");
    walk.rArrow = VxClumpLoad("RARROW");
  }
  ZeGmPrgForEachCourseItem(MakeFor, &walk, nullptr);
  // Destroyed only after the walk, as MakeModel clones them for the items.
  if (walk.sArrow) VxClumpDestroy(&walk.sArrow);
  if (walk.rArrow) VxClumpDestroy(&walk.rArrow);
  // The template was only a pattern; what the player sees are the widgets made from it.
  t->base.Hidden = 1;
  return 1;
}

}  // namespace

// ---- the frame's calls ---------------------------------------------------------------------

uint32_t ZeCourseSelectorGetType() { return g.selector; }
uint32_t ZeCourseItemGetType() { return g.item; }

void ZeCourseFrameItemName(const ZeCourseItem* item, char out[vxMENU_NAME_SIZE]) {
  char key[zeCOURSE_KEY_SIZE];
  ItemKey(item, key, sizeof key);
  char name[zeCOURSE_KEY_SIZE + 8];
  // Key "LAKE(r)" with difficulty 2 and direction 1 becomes "LAKE(R)0201". The remainders hold
  // each number to two digits, so the spare 8 bytes cover them. Creation and lookup both go
  // through here and must keep doing so, or items would no longer be found.
  std::snprintf(name, sizeof name, "%s%02u%02u", key, item->difficulty % 100u,
                item->direction % 100u);
  for (char* c = name; *c; ++c) *c = char(std::toupper(uint8_t(*c)));
  VxMenuCopyName(out, name);
}

ZeCourseItemWidget* ZeCourseFrameGetCurrentItem() {
  MenuGroup* grp = ZeMenuFindGroup("GAME_COURSE");
  const char* current = ZeMenuGroupCurrentName(grp);
  if (!current) return nullptr;
  return reinterpret_cast<ZeCourseItemWidget*>(VxMenuGroupFindItem(grp, current, g.item));
}

int ZeCourseFrameIsCourseAllowed() { return g.courseAllowed; }

void ZeCourseFrameSetCourseAllowed(int allowed) {
  g.courseAllowed = allowed;
  // With the character not allowed, only the flag is stored: the race button stays as it is
  // instead of being released by the course alone.
  if (allowed == 1 && ZeHeroFrameIsCharacterAllowed() == 0) return;
  // 1 shows the button and hides the disabled sign, 0 does the reverse; another value hides both.
  ZeFrameSetHidden("BUTTON_RACE", allowed != 1);
  ZeFrameSetHidden("RACE_DISABLED", allowed != 0);
}

// The sign and the controls trade places: exactly one of the two sets is hidden.
void ZeCourseFrameLockDifDir(int locked) {
  ZeFrameSetHidden("DIFDIR_DISABLE", !locked);
  for (const char* id : {"DIFDIR_BACKDROP", "CTRL_DIFDIR_NEXT", "CTRL_DIFDIR_PREV"})
    ZeFrameSetHidden(id, locked != 0);
}

int ZeCourseItemSetState(const ZeCourseItem* item, void* selector, void*) {
  auto* s = static_cast<CourseSelector*>(selector);
  if (!item || !s) return 2;
  char id[vxMENU_NAME_SIZE];
  ZeCourseFrameItemName(item, id);
  auto* w = reinterpret_cast<ZeCourseItemWidget*>(VxMenuGroupFindItem(&s->group, id, g.item));
  // An item without a widget in the group is passed over.
  if (w) w->state = s->mode ? item->trialState : item->arcadeState;
  return 2;
}

int ZeCourseFrameApplyChoices() {
  const ZeCourseItemWidget* item = ZeCourseFrameGetCurrentItem();
  // Checked before the first setter, so a refused choice leaves the whole set-up as it was.
  if (!item || !item->folder[0]) return 0;
  ZeCourseDescriptionSetName(item->name);
  ZeCourseDescriptionSetFolder(item->folder);
  ZeCourseDescriptionSetReverse(item->direction);
  ZeGameSetDifficulty(item->difficulty);
  return 1;
}

uint32_t ZeCourseSelectorHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b) {
  auto* s = reinterpret_cast<CourseSelector*>(object);
  if (!s) return 1;
  MenuGroup* grp = &s->group;
  switch (message) {
    case vxOBJMSG_CREATE:
      s->mode = 0;
      s->target = 0;
      return 1;
    // Goes back to the item stored for the new mode, or to item 0 if that index is beyond the
    // group's count. The mode must be set first, since both the stored index and the states depend
    // on it.
    case zeMSG_MENU_MODE_CHANGED: {
      s->mode = ModeOf(a, s->mode);
      uint32_t last = 0;
      ZePStatGetLastCourse(s->mode, &last);
      grp->currentItem = last < grp->itemCount ? int32_t(last) : 0;
      RefreshStates(s);
      return 0;
    }
    case zeMSG_MENU_REFRESH: {
      s->mode = ModeOf(a, s->mode);
      RefreshStates(s);
      const ZeCourseItemWidget* current = ItemOf(s, grp->currentItem);
      const bool locked = !current || current->state == zePRG_LOCKED;
      ZeCourseFrameSetCourseAllowed(!locked);
      // The controls are locked only on a course's first item, such as 0 or 6. On a locked reverse
      // item they stay, so that the player can step back from it.
      ZeCourseFrameLockDifDir(locked && grp->currentItem % int32_t(zeCOURSE_ITEMS_PER_COURSE) == 0);
      return 0;
    }
    case vxMENUMSG_SAVE:
    case vxMENUMSG_HIDE:
      // Stored per mode; a negative index is skipped, as it would turn into a huge unsigned one.
      if (grp->currentItem >= 0) ZePStatSetLastCourse(s->mode, uint32_t(grp->currentItem));
      return 1;
    case vxMENUMSG_GROUP_NEXT:
    case vxMENUMSG_GROUP_PREV: {
      // A second step during a running one would overwrite the target that AimStep still needs.
      if (grp->bar.base.stepPending) return 0;
      if (!ChooseTarget(s, reinterpret_cast<const MenuBase*>(a))) return 0;
      // The group's handler is called directly because the code below needs its result: whether
      // the step is still pending. Hence the 0 returned afterwards, in contrast to the 1 of
      // vxMENUMSG_ANIM_DONE.
      VxMenuGroupHandler(object, message, a, b);
      // A step whose item hid at once completed one item on: it goes on to the target.
      if (!grp->bar.base.stepPending && grp->currentItem != s->target && s->target >= 0 &&
          uint32_t(s->target) < grp->itemCount) {
        // For a step from 2 to 8 the group has already reached 3: item 3 is hidden and item 8
        // shown in its place.
        VxMenuGroupForEachItem(grp, grp->itemNames[grp->currentItem], HideMember, 0, 0);
        grp->currentItem = s->target;
        VxMenuGroupForEachItem(grp, grp->itemNames[s->target], ShowMember, 0, 0);
      }
      return 0;
    }
    case vxMENUMSG_ANIM_DONE:
      AimStep(s);
      return 1;
    default:
      return 1;
  }
}

uint32_t ZeCourseItemHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b) {
  auto* w = reinterpret_cast<ZeCourseItemWidget*>(object);
  if (!w) return 1;
  if (message == vxMENUMSG_SHOW) {
    // Allowed first, then withdrawn below if the item is locked, so the flag does not carry over
    // from the item shown before.
    ZeCourseFrameSetCourseAllowed(1);
    ZeFrameSetHidden("COURSE_COMPLETED", w->state != zePRG_COMPLETED);
    if (w->state == zePRG_COMPLETED) ZeFrameSend("COURSE_COMPLETED", vxMENUMSG_SHOW, a, b);
    ZeFrameSetHidden("COURSE_DISABLED", w->state != zePRG_LOCKED);
    if (w->state == zePRG_LOCKED) {
      ZeFrameSend("COURSE_DISABLED", vxMENUMSG_SHOW, a, b);
      ZeCourseFrameSetCourseAllowed(0);
    }
  } else if (message == vxMENUMSG_HIDE) {
    // Only the sign that belongs to the item's state gets the message; an open item has none.
    if (w->state == zePRG_COMPLETED) ZeFrameSend("COURSE_COMPLETED", vxMENUMSG_HIDE, a, b);
    if (w->state == zePRG_LOCKED) ZeFrameSend("COURSE_DISABLED", vxMENUMSG_HIDE, a, b);
  }
  return 1;
}

// Classes with an empty name are the ones created in code through ZeFrameCreateWidget. Each size
// is that of the struct the class uses, which must begin with its base type's struct for the casts
// to hold. The first failed registration returns 0 and leaves the frame not open.
int ZeCourseFrameOpen() {
  const uint32_t base = VxMenuBaseGetType();
  const struct {
    uint32_t* type;
    VxObjectHandler handler;
    uint32_t size;
    uint32_t base;
    const char* name;
  } classes[] = {
      {&g.selector, ZeCourseSelectorHandler, sizeof(CourseSelector), VxMenuGroupGetType(),
       "CourseSelector"},
      {&g.text, ZeMenuPassThroughHandler, sizeof(MenuTextBox), VxMenuTextBoxGetType(), ""},
      {&g.item, ZeCourseItemHandler, sizeof(ZeCourseItemWidget), base, ""},
      {&g.arrow, ZeMenuPassThroughHandler, sizeof(MenuRotated), VxMenuRotatedGetType(), ""},
      {&g.part, ZeMenuPassThroughHandler, sizeof(MenuBase), base, ""},
      {&g.model, TemplateHandler, sizeof(ZeCourseTemplate), base, "CourseModel"},
      {&g.picture, TemplateHandler, sizeof(ZeCourseTemplate), base, "CoursePicturePlace"},
      {&g.name, TemplateHandler, sizeof(ZeCourseTemplate), base, "CourseName"},
      {&g.direction, TemplateHandler, sizeof(ZeCourseTemplate), base, "CourseDirection"},
      {&g.difficulty, TemplateHandler, sizeof(ZeCourseTemplate), base, "CourseDifficulty"},
  };
  for (const auto& c : classes)
    if (!VxMenuRegisterClass(c.type, c.handler, c.size, c.base, c.name)) return 0;
  g.courseAllowed = 1;
  g.open = true;
  return 1;
}

// Clears only the flag; the registered types stay in g.
void ZeCourseFrameClose() { g.open = false; }
int ZeCourseFrameIsOpen() { return g.open; }

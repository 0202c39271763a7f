// Menu buttons and check buttons.
#include "engine/toolkits/menu/vxmenubutton.h"

#include <cstdio>
#include <cstring>

#include "engine/core/vxcommon.h"
#include "engine/graphics/vxdrvman.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxgeometry.h"
#include "engine/graphics/vxtexture.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "engine/toolkits/menu/vxmenuinput.h"
#include "engine/toolkits/menu/vxmenumesh.h"
#include "engine/toolkits/menu/vxmenusnd.h"

namespace {

// Makes clickable widgets by swapping materials: creation builds a table of normal, pressed and
// highlighted materials, and a change of look points the meshes at one of the three. Input is
// tested against a screen rectangle worked out after loading and becomes PRESS, RELEASE or a fired
// command. The check button builds on this and treats PRESS and RELEASE as on and off. The base
// class must have set the clump before the button's CREATE runs, and the clump must still exist
// when the table is released.
struct State {
  uint32_t buttonType = 0;
  uint32_t checkType = 0;
} g;

// Building the table and changing the look share this test, so a mesh left out of the one is left
// alone by the other.
bool Textured(const VxMaterial* m) { return m && m->textures[0]; }

// The copy of the material named "<material><suffix>" with the texture "<texture><mark>" in
// slot 0, or null when that texture can't be had.
VxMaterial* StateCopy(const VxMaterial* m, const char* mark, const char* suffix) {
  char name[vxPATH_MAX];
  VxTextureGetName(m->textures[0], name);
  const size_t n = std::strlen(name);
  // Leaves room for the mark and the closing zero. A texture without a name gives nothing to build
  // on. With the mark "!", "play" becomes "play!".
  if (!n || n + 2 > sizeof name) return nullptr;
  name[n] = mark[0];
  name[n + 1] = 0;
  VxTexture* t = nullptr;
  // A texture already loaded is shared and gets one more reference; one read here brings its own.
  // Either way this function holds one reference, which the destroy call at the end gives up, also
  // when the material copy failed.
  if (!VxTextureFind(name, &t) || !t) {
    t = VxTextureRead(name);
    if (!t) return nullptr;
  } else {
    VxTextureAddRef(t);
  }
  VxMaterial* copy = VxMaterialCopy(m);
  if (copy) {
    char mname[vxMATERIAL_NAME_SIZE + 4];
    std::snprintf(mname, sizeof mname, "%s%s", m->name, suffix);
    // Cuts the name to what a material can hold, so a long one may lose its suffix. "ok" with "_!"
    // fits and becomes "ok_!".
    mname[vxMATERIAL_NAME_SIZE - 1] = 0;
    VxMaterialSetName(copy, mname);
    VxMaterialSetTexture(copy, 0, t);
  }
  VxTextureDestroy(&t);
  return copy;
}

// Makes one entry for each different textured material, so meshes that share a material share the
// entry. Run it while the meshes still have their own materials: what it finds becomes the normal
// look.
void BuildTable(MenuButton* b) {
  b->materialCount = 0;
  bool reported = false;
  VxMenuForAllMeshes(b->base.clump, [b, &reported](VxMesh* mesh) {
    VxMaterial* m = mesh->material;
    if (!Textured(m)) return;
    for (uint32_t i = 0; i < b->materialCount; ++i)
      if (b->materials[i].normal == m) return;
    if (b->materialCount >= vxMENUBUTTON_MATERIALS) {
      if (!reported)
        VxErrorReport("Menu button %s: more than %u textured materials, the rest keep one look",
                      b->base.ID, vxMENUBUTTON_MATERIALS);
      reported = true;
      return;
    }
    VxMenuStateMaterial& e = b->materials[b->materialCount++];
    // The table needs its own reference, because no mesh may point at the normal material while
    // another look is on.
    VxMaterialAddRef(m);
    e.normal = m;
    // Either copy may be null. The meshes then keep the material they have when that look is asked
    // for.
    e.pressed = StateCopy(m, "!", "_!");
    e.highlighted = StateCopy(m, "#", "_#");
  });
}

// Leaves an empty table, so a later change of look finds nothing to swap.
void ReleaseTable(MenuButton* b) {
  // The meshes get their own materials back first: the geometry releases what it holds.
  VxMenuButtonSetLook(b, vxMENULOOK_NORMAL);
  for (uint32_t i = 0; i < b->materialCount && i < vxMENUBUTTON_MATERIALS; ++i) {
    VxMenuStateMaterial& e = b->materials[i];
    VxMaterialDestroy(&e.pressed);
    VxMaterialDestroy(&e.highlighted);
    VxMaterialDestroy(&e.normal);
  }
  b->materialCount = 0;
}

// Reaches the meshes outside the table, such as untextured ones, as well as the looks waiting in
// it.
void SetOpacity(MenuButton* b, float opacity) {
  VxMenuForAllMeshes(b->base.clump, [opacity](VxMesh* m) {
    if (m->material) VxMaterialSetOpacity(m->material, opacity);
  });
  // The looks not on a mesh now follow too.
  for (uint32_t i = 0; i < b->materialCount; ++i) {
    VxMenuStateMaterial& e = b->materials[i];
    VxMaterialSetOpacity(e.normal, opacity);
    if (e.pressed) VxMaterialSetOpacity(e.pressed, opacity);
    if (e.highlighted) VxMaterialSetOpacity(e.highlighted, opacity);
  }
}

// Writes over the defaults set by Create, and a missing key leaves its default. The words are
// compared exactly, so "true" does not make a default button.
void ReadKeys(MenuButton* b, const VxUserData* ud) {
  if (!ud) return;
  char v[vxUSERDATA_LINE_SIZE];
  if (VxUserDataFind(ud, "HotMessage", v) && std::strcmp(v, "ESCAPE") == 0)
    b->hotEvent = int32_t(vxMENUEVENT_ESCAPE);
  if (VxUserDataFind(ud, "CommandType", v)) {
    // The order matters: the position plus one is the command number, so MENU_CLOSE is 1 and
    // MENU_CALLBACK 4. An unknown word leaves the command at NONE.
    static const char* const kTypes[] = {"MENU_CLOSE", "MENU_FRAME", "MENU_FRAME_NEW_MAIN",
                                         "MENU_CALLBACK"};
    b->command.CommandType = vxMENUCMD_NONE;
    for (uint32_t i = 0; i < 4; ++i)
      if (std::strcmp(v, kTypes[i]) == 0) b->command.CommandType = i + 1;
  }
  if (VxUserDataFind(ud, "CommandID", v)) VxMenuCopyName(b->command.CommandID, v);
  if (VxUserDataFind(ud, "Default", v) && std::strcmp(v, "TRUE") == 0) b->Default = 1;
}

// Sets the defaults first, then lets the scene's keys change them, then builds the table from the
// clump the base class has stored.
void Create(MenuButton* b, uintptr_t record) {
  b->pressed = vxMENUBUTTON_NORMAL;
  std::memset(b->command.CommandID, 0, vxMENU_NAME_SIZE);
  std::strcpy(b->command.CommandID, "EMPTY");
  b->command.CommandType = vxMENUCMD_NONE;
  // Negative means no hot event; Input checks this before it compares as unsigned.
  b->hotEvent = -1;
  b->Default = 0;
  b->rect = {vxMENUBUTTON_NO_RECT, vxMENUBUTTON_NO_RECT, vxMENUBUTTON_NO_RECT,
             vxMENUBUTTON_NO_RECT};
  const auto* r = reinterpret_cast<const VxWorldObjectRecord*>(record);
  if (r) ReadKeys(b, r->userData);
  BuildTable(b);
  b->highlighted = 0;
  b->enabled = 1;
}

// Projects two opposite corners of the box taken at creation. The lower corner gives left and
// bottom and the upper one right and top, as y grows downwards on the screen. The slide and scale
// animations don't move this rectangle.
void PostLoad(MenuButton* b) {
  VxMenuPoint lo{}, hi{};
  if (!b->base.clump || !VxMenuProjectPoint(&b->base.boxMin, &lo) ||
      !VxMenuProjectPoint(&b->base.boxMax, &hi)) {
    b->rect = {vxMENUBUTTON_NO_RECT, vxMENUBUTTON_NO_RECT, vxMENUBUTTON_NO_RECT,
               vxMENUBUTTON_NO_RECT};
  } else {
    b->rect.left = lo.x;
    b->rect.bottom = lo.y;
    b->rect.right = hi.x;
    b->rect.top = hi.y;
  }
  if (b->Default) {
    VxMenuInputMoveAll((b->rect.left + b->rect.right) >> 1, (b->rect.top + b->rect.bottom) >> 1);
    // Enter works on a highlighted button, so this lets the default button answer it before the
    // pointer has moved.
    b->highlighted = 1;
  }
}

// The shift rounds down: edges at 100 and 201 give 150.
VxMenuPoint Centre(const MenuButton* b) {
  return {(b->rect.left + b->rect.right) >> 1, (b->rect.top + b->rect.bottom) >> 1};
}

// Goes through the object system rather than calling Input, so a derived class's handler gets the
// event as well. The coordinates are zero because the enter and leave cases don't read them.
void SendEvent(MenuButton* b, uint32_t id, VxMenuCommand* command) {
  VxMenuEvent e{id, 0, 0};
  VxObjectSend(&b->base.header, vxMENUMSG_INPUT, reinterpret_cast<uintptr_t>(&e),
               reinterpret_cast<uintptr_t>(command));
}

// The direction events must keep consecutive numbers from LEFT to DOWN. They count as moves
// because the position in the event is tested just as for the pointer.
bool Moves(uint32_t id) {
  return id == vxMENUEVENT_POINTER_X || id == vxMENUEVENT_POINTER_Y ||
         (id >= vxMENUEVENT_LEFT && id <= vxMENUEVENT_DOWN);
}

// The highlighted flag remembers whether the last move ended inside, so enter and leave are sent
// on a change and not on every move.
void Input(MenuButton* b, const VxMenuEvent* e, VxMenuCommand* command) {
  if (b->base.Hidden || !e) return;
  // The hot event works wherever the pointer is, but not on a disabled button.
  if (b->enabled && b->hotEvent >= 0 && e->id == uint32_t(b->hotEvent))
    VxMenuButtonFire(b, e, command);
  switch (e->id) {
    case vxMENUEVENT_BUTTON0_DOWN:
      if (b->enabled && b->highlighted) VxObjectSend(&b->base.header, vxMENUMSG_PRESS, 0, 0);
      break;
    case vxMENUEVENT_BUTTON0_UP:
    case vxMENUEVENT_ENTER:
      if (b->enabled && b->highlighted) {
        // Released before firing, because firing can switch frames and the button should have its
        // normal look by then.
        VxObjectSend(&b->base.header, vxMENUMSG_RELEASE, 0, 0);
        VxMenuButtonFire(b, e, command);
      }
      break;
    // Enter and leave are message numbers used as event ids in the same switch, so they must stay
    // distinct from the input events.
    case vxMENUMSG_POINTER_ENTER:
      // A held button keeps its pressed look when the pointer comes in.
      if (b->pressed != vxMENUBUTTON_PRESSED) VxMenuButtonSetLook(b, vxMENULOOK_HIGHLIGHTED);
      break;
    case vxMENUMSG_POINTER_LEAVE:
      VxMenuButtonSetLook(
          b, b->pressed == vxMENUBUTTON_PRESSED ? vxMENULOOK_PRESSED : vxMENULOOK_NORMAL);
      break;
    default:
      if (Moves(e->id) && b->base.state != vxMENU_STATE_HIDDEN) {
        const uint32_t inside = uint32_t(VxMenuButtonContains(b, e));
        // The flag still holds the result of the previous move here; it is updated after the
        // events are sent.
        if (inside && !b->highlighted && b->enabled) {
          VxMenuSoundPlay(b->base.secondarySound);
          SendEvent(b, vxMENUMSG_POINTER_ENTER, command);
        } else if (!inside && b->highlighted && b->enabled) {
          SendEvent(b, vxMENUMSG_POINTER_LEAVE, command);
        }
        // Kept up to date for a disabled button too, so after ENABLE a click works without another
        // move.
        b->highlighted = inside;
        // Dragging off cancels the press: the later button-up finds the flag clear and fires
        // nothing.
        if (!inside && b->pressed == vxMENUBUTTON_PRESSED)
          VxObjectSend(&b->base.header, vxMENUMSG_RELEASE, 0, 0);
      }
      break;
  }
}

// The meshes refer to just the look in use, so the textures of the other looks are loaded here,
// ahead of the first swap.
void PrepareRender(MenuButton* b) {
  VxHLDriver* driver = VxDriverManagerGetCurrentDriver();
  if (!driver) return;
  for (uint32_t i = 0; i < b->materialCount; ++i) {
    const VxMenuStateMaterial& e = b->materials[i];
    if (e.pressed && e.pressed->textures[0]) VxTextureLoadToDriver(driver, e.pressed->textures[0]);
    if (e.highlighted && e.highlighted->textures[0])
      VxTextureLoadToDriver(driver, e.highlighted->textures[0]);
  }
}

}  // namespace

// Recognises a mesh by whichever of the three materials it has now, so it can go from one look
// straight to another. The pointer is swapped without touching reference counts: the table's
// references keep the materials alive, and ReleaseTable must put the normal ones back before it
// drops them.
void VxMenuButtonSetLook(MenuButton* b, uint32_t look) {
  if (!b) return;
  VxMenuForAllMeshes(b->base.clump, [b, look](VxMesh* mesh) {
    VxMaterial* m = mesh->material;
    if (!Textured(m)) return;
    for (uint32_t i = 0; i < b->materialCount; ++i) {
      const VxMenuStateMaterial& e = b->materials[i];
      if (e.normal != m && e.pressed != m && e.highlighted != m) continue;
      VxMaterial* to = look == vxMENULOOK_NORMAL    ? e.normal
                       : look == vxMENULOOK_PRESSED ? e.pressed
                                                    : e.highlighted;
      if (to) mesh->material = to;
      return;
    }
  });
}

// Copies the command out, plays the sound, calls the callback and then switches frames. Close and
// callback commands have no action of their own here: the caller and the callback act on them. The
// button is read again after the callback, so the callback must not destroy it.
void VxMenuButtonFire(MenuButton* b, const VxMenuEvent* event, VxMenuCommand* command) {
  if (!b) return;
  if (command) *command = b->command;
  VxMenuSoundPlay(b->base.primarySound);
  if (VxMenuCommandCallback cb = VxMenuGetCommandCallback()) cb(&b->base, event, command);
  // The callback may have changed the caller's record; the button's own command decides.
  if (b->command.CommandType == vxMENUCMD_FRAME)
    VxMenuGoToFrame(b->command.CommandID, 0);
  else if (b->command.CommandType == vxMENUCMD_FRAME_NEW_MAIN)
    VxMenuGoToFrame(b->command.CommandID, 1);
}

int VxMenuButtonContains(const MenuButton* b, const VxMenuEvent* e) {
  if (!b || !e) return 0;
  const VxMenuPoint p{e->x, e->y};
  return VxMenuPointInRect(&p, &b->rect);
}

uint32_t VxMenuButtonHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t b) {
  auto* w = reinterpret_cast<MenuButton*>(object);
  if (!w) return 1;
  switch (message) {
    case vxOBJMSG_CREATE:
      Create(w, b);
      return 0;
    case vxOBJMSG_POST_LOAD:
      PostLoad(w);
      return 0;
    case vxMENUMSG_INPUT:
      Input(w, reinterpret_cast<const VxMenuEvent*>(a), reinterpret_cast<VxMenuCommand*>(b));
      return 1;
    case vxMENUMSG_PRESS:
      w->pressed = vxMENUBUTTON_PRESSED;
      VxMenuButtonSetLook(w, vxMENULOOK_PRESSED);
      return 1;
    case vxMENUMSG_RELEASE:
      w->pressed = vxMENUBUTTON_NORMAL;
      VxMenuButtonSetLook(w, vxMENULOOK_NORMAL);
      return 1;
    case vxMENUMSG_ENABLE:
      w->enabled = 1;
      SetOpacity(w, 1.0f);
      return 1;
    case vxMENUMSG_DISABLE:
      w->enabled = 0;
      SetOpacity(w, vxMENUBUTTON_DISABLED_OPACITY);
      return 1;
    case vxMENUMSG_SHOW: {
      const uint32_t type = a ? w->base.AppearTypeGroup : w->base.AppearTypeFrame;
      if (!w->enabled && type == vxMENU_APPEAR_FADE) {
        // A fade would overwrite the disabled look.
        w->base.state = vxMENU_STATE_SHOWN;
        // Zero ends the message here. Passed on to the base class, it would start the fade.
        return 0;
      }
      return 1;
    }
    case vxMENUMSG_HIDE: {
      // Cleared so that neither Enter nor a click fires a button on its way out. After the next
      // show, a move inside counts as a new entry.
      w->highlighted = 0;
      const uint32_t type = a ? w->base.AppearTypeGroup : w->base.AppearTypeFrame;
      if (!w->enabled && type == vxMENU_APPEAR_FADE) {
        w->base.state = vxMENU_STATE_HIDDEN;
        return 0;
      }
      return 1;
    }
    case vxMENUMSG_FIND_NEIGHBOUR:
      // A button without a place on the screen would send the pointer off it.
      if (w->enabled && !w->base.Hidden && a && VxMenuRectPlaced(&w->rect)) {
        const VxMenuPoint c = Centre(w);
        VxMenuNeighbourOffer(reinterpret_cast<VxMenuNeighbourSearch*>(a), &c);
      }
      return 1;
    case vxOBJMSG_PREPARE_RENDER:
      PrepareRender(w);
      return 1;
    case vxOBJMSG_DESTROY:
      // Needs the clump's meshes to hand their materials back, so it comes before the base class
      // destroys the clump.
      ReleaseTable(w);
      return 1;
    default:
      return 1;
  }
}

// PRESS and RELEASE set the check here and return 0, so the button's own pressed field stays out
// of it. A click toggles the state and fires no command.
uint32_t VxMenuCheckButtonHandler(VxObject* object, uint32_t message, uintptr_t a, uintptr_t) {
  auto* c = reinterpret_cast<MenuCheckButton*>(object);
  if (!c) return 1;
  MenuButton* w = &c->button;
  switch (message) {
    case vxOBJMSG_CREATE:
      c->checked = 0;
      return 0;
    case vxMENUMSG_PRESS:
      c->checked = 1;
      VxMenuButtonSetLook(w, vxMENULOOK_PRESSED);
      return 0;
    case vxMENUMSG_RELEASE:
      c->checked = 0;
      VxMenuButtonSetLook(w, vxMENULOOK_NORMAL);
      return 0;
    case vxMENUMSG_INPUT: {
      const auto* e = reinterpret_cast<const VxMenuEvent*>(a);
      // As every clickable widget: nothing while hidden, no toggle while disabled.
      if (!e || w->base.Hidden) return 0;
      if (Moves(e->id)) {
        // Here the flag just gates the sound and the click. The look is left alone, since it shows
        // whether the button is checked.
        const uint32_t inside = uint32_t(VxMenuButtonContains(w, e));
        if (inside && !w->highlighted && w->enabled) VxMenuSoundPlay(w->base.secondarySound);
        w->highlighted = inside;
      } else if ((e->id == vxMENUEVENT_BUTTON0_UP || e->id == vxMENUEVENT_ENTER) &&
                 w->highlighted && w->enabled) {
        VxMenuSoundPlay(w->base.primarySound);
        // The toggle is sent as a message, so a click and code that sets the check from outside
        // take the same path.
        VxObjectSend(object, c->checked ? vxMENUMSG_RELEASE : vxMENUMSG_PRESS, 0, 0);
      }
      return 0;
    }
    case vxMENUMSG_SAVE: {
      auto* s = reinterpret_cast<VxStream*>(a);
      if (s) {
        // The ID goes first and the state second; loading relies on this order.
        VxMenuWriteName(s, w->base.ID);
        VxMenuWriteName(s, c->checked ? "ON" : "OFF");
      }
      return 1;
    }
    case vxMENUMSG_LOAD: {
      auto* s = reinterpret_cast<VxStream*>(a);
      // Cleared first, so a null stream or a failed read leaves the button unchecked.
      c->checked = 0;
      if (s) {
        char name[vxMENU_NAME_SIZE + 1];
        // Both reads use one buffer: the ID is read past and overwritten by the state, which is
        // what counts.
        if (!VxMenuReadName(s, name) || !VxMenuReadName(s, name)) {
          VxMenuReportBadCache();
          VxMenuButtonSetLook(w, vxMENULOOK_NORMAL);
          return 0;
        }
        c->checked = std::strcmp(name, "ON") == 0 ? 1 : 0;
      }
      VxMenuButtonSetLook(w, c->checked ? vxMENULOOK_PRESSED : vxMENULOOK_NORMAL);
      return 1;
    }
    default:
      return 1;
  }
}

uint32_t VxMenuButtonGetType() { return g.buttonType; }
uint32_t VxMenuCheckButtonGetType() { return g.checkType; }

// The check button takes the button's type as its base, so the button has to be registered first.
// The && keeps that order and stops at a failure.
int VxMenuButtonRegister(uint32_t base) {
  return VxMenuRegisterClass(&g.buttonType, VxMenuButtonHandler, sizeof(MenuButton), base,
                             "MenuButton") &&
         VxMenuRegisterClass(&g.checkType, VxMenuCheckButtonHandler, sizeof(MenuCheckButton),
                             g.buttonType, "MenuCheckButton");
}

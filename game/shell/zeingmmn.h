// The in-game menus: the pause menu (kind 1) and the results menus shown after a race. Each is
// a model drawn in front of the game camera, one object a kind made at course start-up; its
// item frames are highlighted by swapping their materials for a "!" look. While a menu shows
// the game clock stands still: it zooms in on engine time, takes the in-game menu's input
// actions, zooms out and then carries out the chosen item's action.
#pragma once
#include <cstdint>

// Menu states.
enum : uint32_t {
  zeINGMMN_HIDDEN = 1,
  zeINGMMN_OPENING = 2,
  zeINGMMN_OPEN = 3,
  zeINGMMN_CLOSING = 4,
};

// Item actions.
enum : uint32_t {
  zeINGMMN_PROCEED = 1,
  zeINGMMN_CONTINUE = 2,
  zeINGMMN_RESTART = 3,
  zeINGMMN_QUIT = 4,
};

// Full size of the zoom, and its speed in fraction per engine millisecond.
constexpr float zeINGMMN_FULL_SCALE = 300.0f;
constexpr float zeINGMMN_ZOOM_PER_MS = 0.002f;
constexpr float zeINGMMN_MIN_ZOOM = 0.01f;
// Render priorities of the model's root and its items.
constexpr uint32_t zeINGMMN_ROOT_PRIORITY = 32917;
constexpr uint32_t zeINGMMN_ITEM_PRIORITY = 32918;

// Game open and close: the object class and the item pool.
int ZeInGmMenuSystemOpen();
int ZeInGmMenuSystemClose();
// Course start-up: a menu object for every kind from its model file; 0 when a file or an
// object fails. The unload destroys them.
int ZeInGmMenuSystemInitialize();
int ZeInGmMenuSystemUninitialize();

// Opens the menu of the kind (none of that kind: nothing happens); 1.
int ZeInGmMenuOpen(uint32_t kind);
// Hides the menu that shows at once, carrying out nothing, the game clock going on; 0 when
// none shows.
int ZeInGmMenuClose();

// The model file of a kind, null for a kind outside the table.
const char* ZeInGmMenuGetModelName(uint32_t kind);
// What a kind's menu shows, for checks: state (0 without a menu of the kind), the names of
// the current and default items (null when none), the scale, the item names in list order.
struct ZeInGmMenuInfo {
  uint32_t state;
  const char* current;
  const char* defaultItem;
  float scale;
  uint32_t itemCount;
  const char* items[8];
  uint32_t highlightPairs;  // material pairs over all items
  uint32_t returnState;
};
ZeInGmMenuInfo ZeInGmMenuGetInfo(uint32_t kind);
// The menu object of a kind, or null.
struct VxObject* ZeInGmMenuGetObject(uint32_t kind);
// The kind of the menu opened last while it shows; 0 when none shows.
uint32_t ZeInGmMenuGetShownKind();
// The material a mesh of an item's frame draws with now (checks of the highlight).
struct VxMaterial* ZeInGmMenuGetItemMaterial(uint32_t kind, const char* item, uint32_t mesh);

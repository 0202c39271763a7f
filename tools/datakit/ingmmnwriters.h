// The in-game menu models: one clump file a menu, a base root whose child frames are the
// items (one textured quad each, named by the item), with the item textures and their "!"
// highlight looks.
#pragma once
#include <string>
#include <vector>

#include "tools/datakit/clumpwriter.h"
#include "tools/datakit/imagewriters.h"

namespace datakit {

// The pause menu's items and the results menus' items, in the order the models hold them.
const std::vector<std::string>& InGameMenuPauseItems();
const std::vector<std::string>& InGameMenuResultsItems();
// The texture title of an item ("igm" and the name in lower case); its highlight is the
// title followed by "!".
std::string InGameMenuItemTexture(const std::string& item);

// A menu model under a root of the name: one child a name, stacked downwards from the origin.
ClumpFileData InGameMenuClumpFile(const std::string& root, const std::vector<std::string>& items);
// An item texture, plain or highlighted, as a 24-bit bitmap.
Bytes InGameMenuItemBmp(bool highlighted);

// The nine menu models (".ob") into models, the textures and highlights of every item into
// textures.
bool WriteInGameMenuModels(const std::string& models, const std::string& textures);
// The same under the game folder: DATA/OVERLAYS/COM and DATA/OVERLAYS/BIN.
bool WriteDemoInGameMenus(const std::string& folder);

}  // namespace datakit

// The game's logo: the fly-through scene shown before the menu, under DATA\MENU\COM.
#pragma once
#include <string>

namespace datakit {

// Writes folder/DATA/MENU/COM/logo.ob (a camera clump and a scene clump), making the folders;
// false when it cannot.
bool WriteDemoLogo(const std::string& folder);

}  // namespace datakit

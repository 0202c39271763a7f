// Screen shots taken during a race: "scrsht0.bmp", "scrsht1.bmp" and on, numbered again from 0
// with every course load; a number whose file is already there is passed over, so a shot never
// replaces an earlier one.
#pragma once
#include <cstdint>
#include <string>

// The course load's open (the numbering starts again) and the unload's close. 1.
int ZeScreenShotSystemOpen();
int ZeScreenShotSystemClose();
// Saves the current screen as the next free numbered picture; a failed save uses up its
// number too. 1, or 0 (reported) when the picture could not be written.
int ZeScreenShotTake();

// For checks: the number the next shot tries first, and the path of the last one tried.
uint32_t ZeScreenShotGetCounter();
const std::string& ZeScreenShotGetLastPath();

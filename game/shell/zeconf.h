// The settings file "brx2.ini" and the sound options: whether music plays, the music and
// effects volumes, whether the boat engine is heard, and each course's music track. The file
// is read once before the application opens and the two switches are written back at exit.
// It lives in the game folder, or in the one writable folder when the game folder cannot be
// written (and always with BRX2_HOME set); a copy there is read first. Also tells whether
// computer boats compete in the race being set up.
#pragma once
#include <cstdint>

// Reads the settings (and seeds the game's random numbers); 1.
int ZeConfLoad();
// Writes "music" and "engine" of section "sound" back, keeping every other line; 1.
int ZeConfSave();

// Volumes in [0, 1] (1.0 until the settings are read).
float ZeConfGetMusicVolume();
float ZeConfGetSfxVolume();
// The music track of a course (its "music map" entry, default 0); "menu" draws one of 0-4.
int32_t ZeConfGetCourseMusicTrack(const char* name);
// 1 in arcade mode when some loaded table has the section "Bots competition section".
int ZeConfFindBotsCompetition();

// Sound options (kept in the game set-up while open).
int ZeSoundOptionsOpen();
int ZeSoundOptionsClose();
uint32_t ZeSoundIsMusicOff();
int ZeSoundSetMusicOff(uint32_t off);
int ZeSoundSetEngineSound(const uint32_t* on);
// Read by the boat's engine sound each frame.
uint32_t* ZeSoundGetEngineSoundFlag();

// Pool sizes handed to the engine's sound layer at start-up.
uint32_t ZeSoundGetBufferPoolBlock();
uint32_t ZeSoundGetObjectPoolBlock();

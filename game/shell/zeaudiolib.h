// The audio-library binding: libv5usex.so is opened by its full path in the program's folder
// and its nine exported functions are bound by name; the game links nothing of it. One
// wrapper per export forwards its argument and answers the export's result (0 while unbound).
// The library stays loaded once opened, for the rest of the process.
#pragma once
#include <cstdint>
#include <string>

constexpr const char* zeAUDIO_LIBRARY = "libv5usex.so";

// Where the library is looked for (engine or system path text); empty restores the program
// folder. Tests point it at another build.
void ZeAudioLibrarySetFolder(const std::string& folder);

// Binds every export (any missing one fails), then opens the library's system with the
// game's instance (an address inside the program) and window (null headless). 1 or 0.
int ZeAudioLibraryOpen(void* instance, void* window);
// Closes the library's system and clears the opened flag; the binding stays.
int ZeAudioLibraryClose();
int ZeAudioLibraryIsOpen();

int ZeAudioLibraryTrackSelect(int32_t track);
int ZeAudioLibraryTrackPlay(int32_t flag);  // bit 0: repeat
int ZeAudioLibraryTrackPause();
int ZeAudioLibraryTrackStop();
int ZeAudioLibraryTrackRewind();
int ZeAudioLibraryVolumeSet(float level);  // 0 silent .. 1 full

// The optional data archive DATA\DATA.ZIP of the game folder, mounted archive-first so that a
// file it holds wins over a loose copy.
#pragma once

// 1 without an archive or with one mounted; 0 when it is present but cannot be read.
int ZeZipSystemOpen();
void ZeZipSystemClose();
int ZeZipIsOpen();

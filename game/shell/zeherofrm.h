// The character selection frame module and the character pictures module.
#pragma once

int ZeHeroFrameOpen();
void ZeHeroFrameClose();
int ZeHeroFrameIsOpen();
int ZePicturePlaceOpen();
void ZePicturePlaceClose();
int ZePicturePlaceIsOpen();
// Copies the current character item into the game set-up; 0 when there is none.
int ZeHeroFrameApplyChoices();

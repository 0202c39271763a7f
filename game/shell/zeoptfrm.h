// The display options and the music and controls frame modules.
#pragma once

int ZeDisplayFrameOpen();
void ZeDisplayFrameClose();
int ZeDisplayFrameIsOpen();
int ZeMusicFrameOpen();
void ZeMusicFrameClose();
int ZeMusicFrameIsOpen();
// Copies the current device, resolution and detail level into the display settings; 0 when
// one of their widgets is missing.
int ZeDisplayFrameApplyChoices();

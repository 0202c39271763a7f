// The high-score frame module.
#pragma once

int ZeHScoreFrameOpen();
void ZeHScoreFrameClose();
int ZeHScoreFrameIsOpen();

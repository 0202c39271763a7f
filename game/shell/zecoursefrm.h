// The course selection frame module.
#pragma once

int ZeCourseFrameOpen();
void ZeCourseFrameClose();
int ZeCourseFrameIsOpen();
// Copies the current course item into the game set-up; 0 when there is none.
int ZeCourseFrameApplyChoices();

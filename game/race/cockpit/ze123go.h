// The start countdown: "3", "2", "1", "go!" in the race's 3D font in front of the camera, one
// word after another, each growing while it shows and announced by its sound.
#pragma once
#include <cstdint>

struct VxFrame;

// Only on a course with laps: the countdown runs from the next update. 1.
int Ze123GoCountdownStart();
// Non-zero while the countdown runs; 0 once it has ended or when it never ran.
int Ze123GoCountdownUpdate();

// The course loader's steps: the start takes the game camera (0 without one) and makes the
// words; the stop lets them go. 1.
int Ze123GoSystemStart();
int Ze123GoSystemStop();

// For checks: the stage shown (-1 none), the countdown time, the word's scale and its frame.
int32_t Ze123GoGetStage();
uint32_t Ze123GoGetElapsed();
float Ze123GoGetScale();
VxFrame* Ze123GoGetStageFrame(int32_t stage);

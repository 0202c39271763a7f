// The race log of headless runs: one line a frame with a hash of the roster boats' motion, and
// the race's outcome at the end, so that two runs can be compared line for line.
#pragma once
#include <cstdint>
#include <string>

// The 64-bit FNV-1a hash of the words of the roster boats' matrices (right, up, at, position)
// and velocities, slot 0 to 3, empty slots left out; each word's four bytes low first.
uint64_t ZeRaceLogHashBoats();

// 1, or 0 when the file cannot be written.
int ZeRaceLogOpen(const std::string& path);
// A frame's line when a course is loaded; also notes the race's outcome so far.
void ZeRaceLogFrame(uint32_t frame);
// The outcome lines, then the file closes. 1, or 0 when a write or the close failed (a full
// disk); 1 without an open log.
int ZeRaceLogClose();
// A new course: the gate counts start again.
void ZeRaceLogCourseStarted();

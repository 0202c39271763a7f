// Game progression: which course items and characters a player may race and how winning
// opens more of them. The fixed orders below also sort the game's course and character lists.
#pragma once

constexpr int zeGMPRG_COURSE_COUNT = 10;
constexpr int zeGMPRG_CHARACTER_COUNT = 8;

// Position of a course key in the course order (0..9), 10 when absent; ignores case.
int ZeGmPrgCourseOrder(const char* courseKey);
// Position of a character name in the character order (0..7), 8 when absent; ignores case.
int ZeGmPrgCharacterOrder(const char* name);
// The character at a position of the character order, null outside 0..7.
const char* ZeGmPrgCharacterAt(int index);

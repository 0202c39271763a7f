// The staged course loader: sets the search folders of the selected course, opens its
// components in six stages under the loading cover (requesting the loading states 5 to 9 as
// they finish), pushes what the race draws to the device once, and closes it all again.
#pragma once
#include <cstdint>

// Every call of a load or an unload goes through the step runner: label, the call, and
// whether its failure fails the stage. The default runner makes the call.
using ZeCourseStepRunner = int (*)(const char* label, int (*call)(), int labelled, void* user);
// Null puts the default back.
void ZeCourseSetStepRunner(ZeCourseStepRunner runner, void* user);

// Loads the selected course (the set-up holds course, direction, difficulty, mode and
// character); 1, or 0 after the first stage that failed (the caller then unloads).
int ZeCourseLoad();
// Closes every component, whatever the load reached; 1.
int ZeCourseUnload();
// 1 from the start of a course load until the course is unloaded.
int ZeCourseIsLoaded();

// The twelve search folders of the selected course, character and program folder.
int ZeCourseSetSearchPaths();
// The parameter tables of every search folder: "<folder's name>.bif" when it reads as a table
// set, else the folder's "*.csv"; 1.
int ZeCsvLoadAll();

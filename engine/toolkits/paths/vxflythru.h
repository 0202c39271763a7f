// Fly-through and course fly-over. The fly-through shows a short scene of one camera clump and
// one scene clump turning about its vertical axis until a duration has passed or the player
// presses any key or mouse button (the game's logo); while it runs its step is also the chunk
// loader's progress callback. The fly-over walks a course path and renders the whole scene
// once from above every step-th way point, looking along the route, with presentation off, so
// that everything the course shows has been drawn once before the race. Time is the platform's
// millisecond clock (plat::ClockMs), whose source tests replace.
#pragma once
#include <cstdint>

struct VxFrame;
struct VxCoursePath;

constexpr int32_t vxFLYTHROUGH_INPUT_CONTEXT = 50;
constexpr uint32_t vxFLYTHROUGH_ABORT_ACTION = 0x12121212;
constexpr uint32_t vxFLYTHROUGH_MAX_STEP_MS = 100;  // a longer gap (a load) does not turn

struct VxFlyThroughParams {
  float rotationSpeed;  // radians per millisecond about the scene root's Y axis
  uint32_t duration;    // milliseconds
  uint32_t background;  // packed RGB given to the driver's backdrop
};

struct VxFlyThroughCoursePathParams {
  VxFrame* camera;   // the camera frame to move
  float height;      // above each way point
  uint32_t step;     // render at every step-th way point
  uint32_t counter;  // working value
};

// Saves the input context and switches to context 50; the close restores it.
int VxFlyThroughOpen();
int VxFlyThroughClose();
// Loads the scene (a camera clump and a scene clump) and binds every key and both mouse
// buttons to the abort action. 0, with nothing installed, unless the file gives two clumps.
int VxFlyThroughStart(const char* scenePath, const VxFlyThroughParams* params);
// Renders one frame; 0 once the duration has elapsed or a key or button aborted, else 1 (also
// while not running).
int VxFlyThroughStep();
// Removes the abort bindings and the progress callback and releases the scene.
int VxFlyThroughStop();
int VxFlyThroughCoursePath(VxCoursePath* path, VxFlyThroughCoursePathParams* params);

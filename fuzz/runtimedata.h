// Shared by the targets that read world data (world files, visibility files): the object
// runtime opened around one input over the scene modules (ties, objects, moved clumps, camera
// objects, sectors, the PVS world and its landscape type), what the game does with a world
// once it is loaded, and the fixed world that visibility inputs are loaded into.
#pragma once
#include <cstdint>
#include <vector>

namespace fuzz {

// Opens the runtime modules (after user data is reopened, so type names do not pile up);
// aborts when they do not open. Close destroys every object and closes them again. Settled:
// no object, tie or landscape left, as they opened. The three make a scene layer, kept open
// from one input to the next (SceneKeepModulesOpen).
void RuntimeOpen();
void RuntimeClose();
bool RuntimeSettled();

// Places every world object, collects and replays for cameras inside and outside the world,
// visits a box and every sector, and writes the world (and its visibility data) back.
void ExerciseWorld();

// The world file visibility inputs are loaded against: a tree of 8 leaves with ids 1 to 8.
std::vector<uint8_t> PVSTargetWorld();

}  // namespace fuzz

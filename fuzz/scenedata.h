// Shared by the targets that read scene data (clump files, texture and material dictionaries,
// geometry): the texture image files the seed materials name, written once into the scratch
// folder (which goes on the search path), since a missing texture fails a whole material and
// mutations would rarely get past it; and the scene modules (materials, geometry, frames with
// the light module and its "LIGHT" feature, clumps) opened and closed around each input (or
// kept open while inputs leave them empty, see SceneKeepModulesOpen), so that no registry
// carries one input's state into the next.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fuzz {

using Bytes = std::vector<uint8_t>;

// A byte pattern of n bytes, different for each seed.
Bytes Pattern(size_t n, uint32_t seed);

// The texture files the seed materials name ("water.bmp" ...), each readable alone (mask and
// level files come along under their own names).
const std::vector<std::string>& SceneTextureNames();

// Once per process: the engine, the scratch folder on the search path with the texture files
// in it, the texture module. Aborts when it cannot.
void SceneFolderOpen();

// Writes the object as a chunk of the id into memory (as a tool saving it would) and drops
// the bytes; 1 when the write succeeded.
int WriteChunkBack(uint32_t id, void* object, void* argument = nullptr);

// Runs one input's body with the material, geometry, frame (with lights) and clump modules
// open, then destroys whatever clumps it left and closes them again. Aborts when the modules
// do not open, or when the input left a material or texture alive, a block on the engine's
// temporary stack, or heap units behind (run twice to tell a leak from a pool that grew).
void SceneRun(void (*body)(const uint8_t* data, size_t size), const uint8_t* data, size_t size);
// Modules a target runs its inputs in over the scene modules (the object runtime, a tool
// kit): opened right after the scene modules and closed right before them, so that what they
// register with the scene modules goes with them. `settled`, asked before anything the input
// left is destroyed, tells whether the input left them as they opened (null: nothing to ask
// beyond the pools).
struct SceneLayer {
  void (*open)();
  void (*close)();
  bool (*settled)();
};
// The scene modules (and the layer's, when given) stay open after an input that left them
// empty, no pool holding more than when they opened, no material feature added and the layer
// settled, and are reopened after any other. Without a layer only for targets whose bodies
// open no other module: a module opened inside the body may register frame kinds, hooks or
// material features with the scene modules, which only closing them undoes.
void SceneKeepModulesOpen(const SceneLayer* layer = nullptr);
// The same for a reader that goes by file name: the input (1 MB at most, larger ones are
// passed over) written to the scratch folder under the name first.
void SceneRunAsFile(const char* name, void (*body)(const uint8_t* data, size_t size),
                    const uint8_t* data, size_t size);

}  // namespace fuzz

// Animation sets and the animation file. A clump's key-frame animation is a list of
// sequences, each from its own ".ab" file; the clump's set is an object that keeps the
// sequence tops and the playing state, and every animated frame keeps one track record per
// sequence (shared, reference-counted, by copies of the clump). This module owns the set, the
// sequence chunks (20 top, 21 per-frame tracks), loading through the "Anim" table, the set's
// time step, and the release and copy hooks of clumps and frames. The controllers that turn
// the time into poses, and the skin kind, are in vxanimctl and vxskin.
#pragma once
#include <cstdint>

#include "engine/core/vxalgebra.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "engine/runtime/objects/vxobject.h"

constexpr uint32_t vxANIM_TOP_CHUNK_ID = 20;
constexpr uint32_t vxANIM_TRACKS_CHUNK_ID = 21;
constexpr uint32_t vxANIM_NONE = 0xFFFFFFFFu;
constexpr uint32_t vxANIM_MAX_SEQUENCES = 256;  // "SeqCount" above this is refused
constexpr uint32_t vxANIM_MAX_BLEND = 4;
constexpr uint32_t vxANIM_UNSET_WORD = 0x20323369u;   // the bytes "i32 "
constexpr uint32_t vxANIM_UNSET_FLOAT = 0x4E01D1B2u;  // bits of the unset float
constexpr const char* vxANIM_DETROOT = "DetRoot";

// VxAnimSet::flags.
enum : uint32_t {
  vxANIMSET_LOOPING = 2,
  vxANIMSET_BLENDED = 4,
  vxANIMSET_SWITCH_DUE = 0x100,
  vxANIMSET_WRAPPED = 0x200,
  vxANIMSET_HELD = 0x400,
  vxANIMSET_END = 0x800,
};

struct VxAnimSequenceTop {
  uint32_t word0, word1;  // from the file, not read
  uint32_t duration;      // ms
  uint32_t transition;    // nonzero: a transition from "from" to "to"
  uint32_t from, to;
};

// The sets' shared table of sequence tops; sets hold one reference each.
struct VxAnimSequenceTable {
  int32_t refCount;
  uint32_t capacity;  // the sequences it was prepared for
  uint32_t loaded;    // those read so far
  VxAnimSequenceTop tops[1];
};

struct VxAnimTrack3 {
  uint32_t start, duration, keyCount;
  float keysPerMs;
  VxVector* keys;  // keyCount, or null
  VxVector standard;
};

struct VxAnimTrackQ {
  uint32_t start, duration, keyCount;
  float keysPerMs;
  VxQuat* keys;
  VxQuat standard;
};

// One frame's tracks of one sequence.
struct VxAnimSequenceSource {
  char name[vxFRAME_NAME_SIZE];  // the whole name from the file (31 characters at most)
  VxAnimTrack3 position;
  VxAnimTrackQ rotation;
  VxAnimTrack3 scale;
};

// A frame's records, one slot a sequence (null: none); shared by the frame's copies.
struct VxAnimSourceTable {
  int32_t refCount;
  uint32_t count;
  VxAnimSequenceSource* records[1];  // count pointers; the records follow in the same block
};

struct VxAnimBlendEntry {
  uint32_t sequence;
  float a;
  float weight;
  float b;
  uint32_t timeMs;
};

struct VxAnimSet {
  VxObject header;
  VxFrame* root;  // the "DetRoot" frame of the clump it animates
  uint32_t sequenceCount;
  VxAnimSequenceTable* table;  // one reference
  VxAnimSet* firstChild;       // sets of clumps copied with it
  VxAnimSet* nextSibling;
  VxAnimSet* parent;
  uint32_t startTime;  // engine ms
  uint32_t flags;
  uint32_t current;
  float seconds;
  uint32_t ms;
  uint32_t next;  // vxANIM_NONE: none
  uint32_t once;  // nonzero: the next sequence will not loop
  uint32_t blendCount;
  VxAnimBlendEntry blend[vxANIM_MAX_BLEND];
  uint32_t blendSignature;
  char tag[4];  // "ANIM"
};

// Opens the skin kind (vxskin), registers the set and controller types, the chunks and the
// rotation interpolator, and installs the clump, frame and world-object hooks.
int VxAnSetSystemOpen();
int VxAnSetSystemClose();
uint32_t VxAnSetGetTypeId();

// Loads the clump's animation of the "Anim" table: keep 1 keeps the root's placement in the
// inserted "DetRoot" frame ("Anim"), 0 resets it ("StayAnim").
int VxAnSkelLoadAnimation(const char* name, VxClump* clump, int32_t keepRootPlacement);
// One ".ab" file as the next sequence of the clump's prepared set.
int VxAnSetLoadSequence(VxClump* clump, const char* fileName);
// Releases the animation of the clump and of every clump attached below it; 1.
int VxAnSetClumpRelease(VxClump* clump);
// The clump's controllers and sets leave the update lists.
void VxAnSetClumpStop(VxClump* clump);
int VxAnSetFrameRelease(VxFrame* frame);
int VxAnSetClumpCopy(VxClump* source, VxClump* copy);
int VxAnSetFrameCopy(VxFrame* source, VxFrame* copy);

// The set's time step (the handler's update); exposed for play.
void VxAnSetStep(VxAnimSet* set, bool clearHold);
uint32_t VxAnimSetHandler(VxObject* object, uint32_t message, uintptr_t arg1, uintptr_t arg2);

// Shared with the controller and skin modules.
bool VxAnIsDetRoot(const VxFrame* frame);
VxAnimSet* VxAnSetCreate(VxFrame* root);
// Destroys the set and its child sets.
void VxAnSetDestroyTree(VxAnimSet* set);
// A frame's source table loses one reference (freed at zero); the frame forgets it.
void VxAnSourcesRelease(VxFrame* frame);
// Drops one reference of a sequence table, freeing it at zero.
void VxAnSequenceTableRelease(VxAnimSequenceTable* table);
// Frees the key arrays of a record.
void VxAnRecordFree(VxAnimSequenceSource* record);

// Chunk callbacks. 20: VxAnimSequenceTop*. 21: VxAnimSequenceSource* (read: the record is
// filled, its key arrays allocated; free them with VxAnRecordFree).
int32_t VxAnTopChunkSize(void* target, void* object, void* argument);
int32_t VxAnTopChunkWrite(void* target, void* object, void* argument);
int32_t VxAnTopChunkRead(void* target, void* object, void* argument);
int32_t VxAnTracksChunkSize(void* target, void* object, void* argument);
int32_t VxAnTracksChunkWrite(void* target, void* object, void* argument);
int32_t VxAnTracksChunkRead(void* target, void* object, void* argument);

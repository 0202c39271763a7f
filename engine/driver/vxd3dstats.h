// Statistics of the built-in driver: scenes drawn and submitted per second (over at least
// 200 ms of the engine clock), and a history of the last 16 drawn frames (triangles,
// batches, texture binds and bytes, triangle-sort work) whose averages GetState 9 reports.
#pragma once
#include <cstdint>

struct VxD3dContext;

constexpr uint32_t vxD3D_STATS_TAG = 0x77708090;
constexpr uint32_t vxD3D_STATS_FRAMES = 16;
constexpr uint32_t vxD3D_RATE_INTERVAL_MS = 200;

struct VxD3dFrameStats {
  uint32_t triangles, batches, textureBinds, textureBytes;
  uint32_t sortedTriangles, sortBatchesIn, sortBatchesOut;
};

struct VxD3dRate {
  uint32_t timer;  // ms of the last update
  uint32_t count;  // scenes so far
  uint32_t countAtUpdate;
  float rate;
};

struct VxD3dStats {
  uint32_t tag;  // vxD3D_STATS_TAG
  VxD3dRate draw, submit;
  int32_t oldest;  // -1 until the history has wrapped once
  uint32_t current;
  VxD3dFrameStats* history;  // vxD3D_STATS_FRAMES records
};

// The context's record (once; kept until the context's device stops); 0 when memory runs out.
uint32_t VxD3dStatsCreate(VxD3dContext* context);
void VxD3dStatsDestroy(VxD3dContext* context);

// A scene submitted (EndScene) or drawn: count it and update the rate.
void VxD3dStatsSceneSubmitted(VxD3dStats* stats, uint32_t nowMs);
void VxD3dStatsSceneDrawn(VxD3dStats* stats, uint32_t nowMs);
// The current frame record, cleared when a drawing starts; the move to the next after it.
VxD3dFrameStats* VxD3dStatsCurrent(VxD3dStats* stats);
void VxD3dStatsBeginFrame(VxD3dStats* stats);
void VxD3dStatsEndFrame(VxD3dStats* stats);
// Averages of the history records in use (integer division); zeros without records.
VxD3dFrameStats VxD3dStatsAverages(const VxD3dStats* stats);
// Words 1-6 and 8-10 of the GetState 9 record: the two rates (f32) and the averages.
void VxD3dStatsFillRecord(const VxD3dStats* stats, uint32_t* words);

// A render driver for tests: implements all 29 entry points, logs every call and every batch,
// answers from settings the test fills in (texture formats, blend capabilities, devices) and
// can be told to fail any entry point. One driver is live at a time.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/graphics/vxhldriver.h"

namespace testdrv {

struct Call {
  std::string entry;
  std::vector<uint64_t> args;  // the scalar arguments after the context, in order
};

struct Batch {
  VxPrimitiveDesc desc;
  VxTextureStages stages;
  uint32_t locks = 0;  // Begin plus each Continue
  uint32_t vertices = 0;
  uint32_t indices = 0;
  VxBatchBounds bounds{};
  std::vector<float> positions;  // x, y, z of every committed vertex
};

class RecordingDriver {
 public:
  RecordingDriver();
  ~RecordingDriver();
  RecordingDriver(const RecordingDriver&) = delete;
  RecordingDriver& operator=(const RecordingDriver&) = delete;

  static RecordingDriver* Current();

  // A complete table and a static descriptor over it.
  static VxHLDriverFuncTable Table();
  static VxDriverDesc Descriptor(const char* name);

  // The entry answers value instead of its own answer (from the count-th call on; 1 = next).
  void Fail(const std::string& entry, uint32_t value = 0, uint32_t fromCall = 1);
  void ClearFailures() { failures_.clear(); }
  // Answer of an entry point after a failure override, for the entry points' own use.
  bool Overridden(const std::string& entry, uint32_t* value);

  uint32_t CallCount(const std::string& entry) const;
  std::vector<std::string> Entries() const;  // names of all calls, in order

  // Settings.
  std::string name = "REC";
  std::vector<VxPixelFormat> textureFormats;
  VxBlendCaps blendCaps{};
  uint32_t stageValidation = 0;  // overall answer of capability 9
  std::vector<VxDeviceDesc> devices;
  uint32_t vertexCapacity = 1024;
  uint32_t textureSizes[6] = {8, 2048, 8, 2048, 0, 0};
  // What a texture lock shows (level 0; each level halves it); nothing when no pixels.
  uint32_t lockWidth = 0, lockHeight = 0;
  VxPixelFormat lockFormat{};
  std::vector<uint8_t> lockPixels;  // level 0, rows of lockWidth pixels

  // What happened.
  std::vector<Call> calls;
  std::vector<Batch> batches;
  std::vector<VxTextureStages> validated;
  std::map<uint32_t, uint32_t> states;
  std::map<uint32_t, uint32_t> renderStates;
  VxBackdrop backdrop{};
  uint32_t textureLoads = 0;

  // Vertex storage of the running batch.
  std::vector<float> lockPositions, lockRhw, lockTex0, lockTex1;
  std::vector<uint32_t> lockDiffuse, lockSpecular;
  std::vector<uint16_t> lockIndices;
  Batch running;
  bool inBatch = false;

 private:
  struct Failure {
    uint32_t value;
    uint32_t fromCall;
  };
  std::map<std::string, Failure> failures_;
};

}  // namespace testdrv

// The render-driver contract: the table of 29 entry points every driver provides in a fixed
// order, the descriptor of a registered driver, the engine's record of a loaded driver with
// its rendering states, and the records and ids that cross the table. Words that hold a
// pointer, a handle or the driver's context are pointer-sized here; sizes written into size
// fields (44, 96 ...) are the values of the stored layout, not of these structs.
#pragma once
#include <cstdint>

#include "engine/graphics/vximage.h"

using VxDriverContext = uintptr_t;
using VxDriverHandle = uintptr_t;  // textures, 2D images and pictures of a driver

constexpr uint32_t vxHLDRIVER_TABLE_VERSION = 0x337766FF;
constexpr uint32_t vxHLDRIVER_TAG = 0x33776655;
constexpr uint32_t vxHLDRIVER_ENTRY_COUNT = 29;
constexpr uint32_t vxPRIMITIVE_DESC_SIZE = 44;
constexpr uint32_t vxTEXTURE_LOAD_DESC_SIZE = 96;
constexpr uint32_t vxBACKDROP_SIZE = 36;
constexpr uint32_t vxTEXTURE_LOAD_MAX_LEVELS = 13;

struct VxDeviceMode {
  uint32_t driverWord0;
  int32_t width;
  int32_t height;
  uint32_t driverWord1;
  uint32_t bitsPerPixel;
  uint32_t driverWord2;
};

struct VxDeviceDesc {
  uint32_t index;  // within the driver
  uint32_t kind;   // 1 = hardware accelerated on the built-in driver
  uint32_t driverWord0;
  char name[32];
  uint32_t driverWord1;
  uint32_t driverWord2;
  uint32_t modeCount;
  VxDeviceMode* modes;
};

enum : uint32_t {
  vxSTARTMODE_PRESENT_FLAGS = 1,
  vxSTARTMODE_WINDOW = 2,
  vxSTARTMODE_DEPTH = 4,
  vxSTARTMODE_WIDTH = 8,
  vxSTARTMODE_HEIGHT = 16,
};

struct VxStartMode {
  uint32_t flags;
  uint32_t presentFlags;  // bit 0 full screen
  uintptr_t window;
  uint32_t bitsPerPixel;
  uint32_t width;
  uint32_t height;
  uint32_t extra[7];  // copied and compared only
};

struct VxTextureStage {
  uint32_t operation;
  uint32_t argument1;
  uint32_t argument2;
  uint32_t texCoordSet;
};

struct VxTextureStages {
  uint32_t blendMode;
  uint32_t stageCount;
  VxTextureStage stages[2];
};

enum : uint32_t {
  vxPRIM_TRIANGLE_LIST = 1,
  vxPRIM_TRIANGLE_STRIP = 2,
  vxPRIM_TRIANGLE_FAN = 3,
  vxPRIM_INDEXED = 0x10000,
  vxBATCH_STENCIL_VOLUME = 1,
  vxRENDER_PRIORITY_DEFAULT = 32767,
};

struct VxPrimitiveDesc {
  uint32_t size;  // vxPRIMITIVE_DESC_SIZE
  uint32_t kind;
  uint32_t batchFlags;
  uint32_t priority;
  uint32_t opacity;  // 255 opaque
  uint32_t textureCount;
  VxDriverHandle textures[2];
  uint32_t vertexCount;
  uint32_t indexCount;
  VxTextureStages* stages;
};

struct VxVertexLock {
  uint32_t translucent;
  uint32_t capacity;  // vertices
  float* positions;   // x, y, z
  uint32_t positionStride;
  float* rhw;
  uint32_t rhwStride;
  uint32_t* diffuse;
  uint32_t diffuseStride;
  uint32_t* specular;  // alpha byte = fog factor
  uint32_t specularStride;
  float* texCoords0;
  float* texCoords1;
  uint32_t texCoordStride0;
  uint32_t texCoordStride1;
  uint32_t indexCapacity;
  uint16_t* indices;
  uint32_t reserved[2];
};

enum : uint32_t { vxBATCHBOUNDS_VALID = 7 };

struct VxBatchBounds {
  uint32_t flags;
  uint32_t two;  // always 2
  float minX, maxX, minY, maxY, minZ, maxZ;
};

enum : uint32_t { vxBACKDROP_COLOUR = 2 };

struct VxBackdrop {
  uint32_t size;  // vxBACKDROP_SIZE
  uint32_t flags;
  uint32_t reserved;
  uint32_t colour;  // 0xFFRRGGBB
  uint32_t extra[5];
};

enum : uint32_t { vxTEXLOAD_EMPTY = 1 };

struct VxTextureLoadDesc {
  uint32_t size;  // vxTEXTURE_LOAD_DESC_SIZE
  uint32_t flags;
  uint32_t width;
  uint32_t height;
  VxPixelFormat format;
  uint32_t levelCount;
  uint8_t* levels[vxTEXTURE_LOAD_MAX_LEVELS];
  const uint8_t* fileData;  // a file kept whole, or null
};

struct VxTextureLockInfo {
  uint32_t width;
  uint32_t height;
  VxPixelFormat format;
  uint32_t pitch;
  uint8_t* pixels;
};

enum : uint32_t { vxIMAGELOAD_COLOUR_KEY = 1 };

struct VxImageLoadDesc {
  uint32_t flags;
  uint32_t width;
  uint32_t height;
  VxPixelFormat format;
  uint8_t* pixels;
  uint32_t colourKey;
};

struct VxPictureRect {
  uint32_t flags;  // 1
  int32_t left, right, top, bottom;
};

// Capability 8: support levels 0 full, 1 partial, 2 none.
enum : uint32_t { vxSUPPORT_FULL = 0, vxSUPPORT_PARTIAL = 1, vxSUPPORT_NONE = 2 };

struct VxBlendCaps {
  uint32_t blendModes[7];
  uint32_t operations[8];
  uint32_t argumentsMayDiffer;
  uint32_t arguments[4];
};

// Capability 9's answer for one VxTextureStages block.
enum : uint32_t {
  vxSTAGE_EXTRA_PASS = 1,
  vxSTAGE_OP_UNSUPPORTED = 2,
  vxSTAGE_ARG_UNSUPPORTED = 4,
  vxSTAGE_ARGS_DIFFER = 8,
  vxBLEND_MODE_UNSUPPORTED = 2,
};

struct VxStageValidation {
  uint32_t overall;  // OR of the words below: 0 one pass, 1 several, else cannot be drawn
  uint32_t modeResult;
  uint32_t stageCount;
  uint32_t stageResults[2];
};

// Driver state ids (GetState / SetState).
enum : uint32_t {
  vxDRVSTATE_TARGET_BUFFER = 1,
  vxDRVSTATE_SURFACE_DESC = 2,  // set: target description; get: display surface
  vxDRVSTATE_TARGET_VALUE = 3,
  vxDRVSTATE_FILL_MODE = 4,
  vxDRVSTATE_FOG_COLOUR = 5,
  vxDRVSTATE_FOG_RANGE = 6,
  vxDRVSTATE_TEXTURING = 7,
  vxDRVSTATE_PRESENT_MODE = 8,
  vxDRVSTATE_STATISTICS = 9,
  vxDRVSTATE_SCREEN_SIZE = 10,
  vxDRVSTATE_TEXTURE_MEMORY = 11,
  vxDRVSTATE_TEXTURE_MEMORY2 = 12,
  vxDRVSTATE_SORT = 13,
  vxDRVSTATE_PRESENTING = 14,
};

// Capability ids (GetDriverCaps).
enum : uint32_t {
  vxDRVCAP_TEXTURE_SIZES = 1,
  vxDRVCAP_TEXTURING_SWITCH = 3,
  vxDRVCAP_2D = 4,
  vxDRVCAP_BLEND = 8,
  vxDRVCAP_VALIDATE_STAGES = 9,
};

// Render-state ids (GetRenderState / SetRenderState).
enum : uint32_t {
  vxRS_TEXTURE_FACTOR = 1,
  vxRS_DEPTH_COMPARE = 2,
  vxRS_DEPTH_WRITE = 3,
  vxRS_FOG = 4,
  vxRS_CULL = 5,
  vxRS_TEXTURING_OFF_VALUE = 6,
  vxRS_FILTERING = 7,
};

enum : uint32_t {
  vxCMP_ALWAYS = 1,
  vxCMP_LESS = 2,
  vxCMP_LESS_EQUAL = 3,
  vxCMP_EQUAL = 4,
  vxCMP_GREATER_EQUAL = 5,
  vxCMP_GREATER = 6,
  vxCULL_NONE = 1,
  vxCULL_CW = 2,
  vxCULL_CCW = 3,
};

// Commands (SendCommand).
enum : uint32_t {
  vxDRVCMD_NOP1 = 1,
  vxDRVCMD_NOP3 = 3,
  vxDRVCMD_SCREEN_COPY = 4,
  vxDRVCMD_REPEAT_SCENE = 5,
};

// BeginScene flags.
enum : uint32_t {
  vxSCENE_CLEAR_COLOUR = 1,
  vxSCENE_CLEAR_DEPTH = 2,
  vxSCENE_PRESENT = 4,
};

// Device enumeration callback answers.
enum : uint32_t { vxENUM_STOP = 1, vxENUM_CONTINUE = 2, vxENUM_ABORT = 3 };

// LoadTexture answers that count as loaded; LockTexture answers of the built-in driver.
enum : uint32_t {
  vxTEXLOAD_OK = 0,
  vxTEXLOAD_OK_TOO = 6,
  vxTEXLOCK_OK = 0,
  vxTEXLOCK_ACCESS = 1,
  vxTEXLOCK_LOCKED = 2,
  vxTEXLOCK_LEVEL = 4,
};

enum : uint32_t { vxTEXLOCK_READ = 1, vxTEXLOCK_WRITE = 2, vxTEXLOCK_PASS = 16 };

using VxEnumDeviceCallback = uint32_t (*)(const VxDeviceDesc* device, void* context,
                                          uint32_t* counter);

// The 29 entry points in table order: X(name, return, parameters).
#define VX_HLDRIVER_ENTRIES(X)                                                                     \
  X(GetDriverName, (char* buffer, uint32_t size))                                                  \
  X(EnumerateDevices, (uintptr_t applicationArgument, VxEnumDeviceCallback callback,               \
                       void* callbackContext, uint32_t* counter))                                  \
  X(StartDriver, (VxDriverContext * context))                                                      \
  X(StartDevice, (VxDriverContext context, VxStartMode * mode, VxDeviceDesc * device))             \
  X(StopDevice, (VxDriverContext context))                                                         \
  X(StopDriver, (VxDriverContext * context))                                                       \
  X(SetBackdrop, (VxDriverContext context, VxBackdrop * backdrop))                                 \
  X(BeginScene, (VxDriverContext context, VxDriverHandle target, uint32_t flags))                  \
  X(EndScene, (VxDriverContext context))                                                           \
  X(GetTextureFormats, (VxDriverContext context, uint32_t * count, VxPixelFormat * formats))       \
  X(LoadTexture, (VxDriverContext context, VxDriverHandle * handle, VxTextureLoadDesc * desc))     \
  X(UnloadTexture, (VxDriverContext context, VxDriverHandle * handle))                             \
  X(LockTexture, (VxDriverContext context, VxDriverHandle handle, uint32_t access, uint32_t level, \
                  VxTextureLockInfo * info))                                                       \
  X(UnlockTexture, (VxDriverContext context, VxDriverHandle handle))                               \
  X(DrawPrimitiveBegin, (VxDriverContext context, VxPrimitiveDesc * desc, VxVertexLock * lock))    \
  X(DrawPrimitiveContinue,                                                                         \
    (VxDriverContext context, VxVertexLock * current, uint32_t written, VxVertexLock * next))      \
  X(DrawPrimitiveEnd, (VxDriverContext context, VxVertexLock * lock, VxBatchBounds * bounds,       \
                       uint32_t vertices, uint32_t indices))                                       \
  X(GetState, (VxDriverContext context, uint32_t id, void* out, void* out2))                       \
  X(SetState, (VxDriverContext context, uint32_t id, void* value, void* value2))                   \
  X(GetDriverCaps, (VxDriverContext context, uint32_t id, void* out, void* out2))                  \
  X(GetRenderState, (VxDriverContext context, uint32_t id, uint32_t * out))                        \
  X(SetRenderState, (VxDriverContext context, uint32_t id, uint32_t * value))                      \
  X(SendCommand, (VxDriverContext context, uint32_t id, void* data))                               \
  X(ImageLoad, (VxDriverContext context, VxDriverHandle * image, VxImageLoadDesc * desc))          \
  X(ImageUnload, (VxDriverContext context, VxDriverHandle * image))                                \
  X(PictureAdd,                                                                                    \
    (VxDriverContext context, VxDriverHandle image, uint32_t layer, VxDriverHandle * picture))     \
  X(PictureRemove, (VxDriverContext context, VxDriverHandle * picture))                            \
  X(PictureSetRect, (VxDriverContext context, VxDriverHandle picture, const VxPictureRect* rect))  \
  X(PictureMoveTo, (VxDriverContext context, VxDriverHandle picture, int32_t x, int32_t y))

struct VxHLDriverFuncTable {
  uint32_t version;  // vxHLDRIVER_TABLE_VERSION, written by whoever fills the table
#define VX_HLDRIVER_FIELD(name, params) uint32_t(*name) params;
  VX_HLDRIVER_ENTRIES(VX_HLDRIVER_FIELD)
#undef VX_HLDRIVER_FIELD
};

// The entry point names in table order (a plug-in exports exactly these).
extern const char* const vxHLDriverEntryNames[vxHLDRIVER_ENTRY_COUNT];
// Entry i of the table (null when missing); 1 when all 29 are present.
const void* VxHLDriverFuncTableGetEntry(const VxHLDriverFuncTable* table, uint32_t index);
int VxHLDriverFuncTableIsComplete(const VxHLDriverFuncTable* table);

struct VxDriverDesc {
  char name[260];
  uint32_t staticFlag;  // 1 static driver, 0 plug-in library
  uintptr_t applicationArgument;
  uint32_t (*init)(uint32_t zero, uintptr_t applicationArgument);
  void (*shutdown)();
  VxHLDriverFuncTable table;
};

enum : uint32_t { vxHLDRIVER_FROM_LIBRARY = 1, vxHLDRIVER_STATIC = 2 };

struct VxFormatTable;
struct VxHLDScreen;

struct VxHLDriver {
  uint32_t tag;  // vxHLDRIVER_TAG
  uint32_t flags;
  VxDriverContext context;
  char name[128];
  void* library;
  VxHLDriverFuncTable* table;  // the driver's own copy
  uint32_t deviceSelected;
  VxDeviceDesc device;
  VxFormatTable* formats;
  // HL rendering states 1..9.
  uint32_t texturing;
  uint32_t textureSearch;
  uint32_t textureDepth;
  uint32_t textureSizeMode;
  uint32_t featurePass;
  uint32_t softwareClipping;
  uint32_t farPlane;
  uint32_t textureSizeRange[2];
  uint32_t textureBitsRange[2];
  // Cached render states 2, 3, 4.
  uint32_t depthCompare;
  uint32_t renderState3;
  uint32_t fogSwitch;
  float fogStart, fogEnd, fogDensityStart, fogDensityEnd;
  VxTextureStages defaultStages[3];  // materials with 0, 1, 2 textures
  VxBackdrop backdrop;
  VxHLDScreen* screen;
  void (*shutdown)();
};

int VxHLDriverSystemOpen();
int VxHLDriverSystemClose();
// A driver record over a copy of the table; null (nothing kept) when an entry is missing.
VxHLDriver* VxHLDriverCreate(const VxHLDriverFuncTable* table, uint32_t flags, void* library,
                             void (*shutdown)());
void VxHLDriverDestroy(VxHLDriver** driver);

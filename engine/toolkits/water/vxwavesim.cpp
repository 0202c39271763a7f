// The wave simulation and the waves modifiers. The water moves as a 21 x 21 torus of cells,
// each summing up to 8 sine contributions of point sources driven by eight wave trains on a
// slow swell; phases are 24-bit turns advanced per millisecond, sines come from a table, so
// no trigonometry runs per frame. The grid reaches the torus through two index tables, which
// recentring rotates so that the pattern stays where it is in the world.
#include <cmath>
#include <cstring>

#include "engine/toolkits/water/vxwavesdata.h"

namespace {

constexpr float kSineStep = 0.024542969f;  // 2 pi / 256
constexpr float kAttenuationStep = 0.00390625f;
constexpr float kSwellScale = 4194.304f;   // 2^24 / 4000
constexpr float kTrainScale = 16777.217f;  // 2^24 / 1000: cycles per second to steps per ms
constexpr float kSeventh = 0.14285715f;
constexpr uint32_t kPhaseMask = 0xFFFFFF;
constexpr int32_t kRandomMax = 32767;
// The source square wraps round the torus; a few laps are all a reach can mean.
constexpr int32_t kMaxReach = 3 * int32_t(vxWAVES_SIM_SIDE);

struct ModifierEntry {
  VxWavesModifier callback;
  uint32_t id;
};
ModifierEntry gModifiers[vxWAVES_MAX_MODIFIERS];
uint32_t gModifierCount = 0;

// The built-in generator: a linear congruential one of 15-bit results from a fixed seed.
uint32_t gRandomState = 1;
int32_t BuiltInRandom(void*) {
  gRandomState = gRandomState * 1103515245u + 12345u;
  return int32_t((gRandomState >> 16) & 0x7FFF);
}
VxWavesRandom gRandom = BuiltInRandom;
void* gRandomUser = nullptr;

int32_t NextRandom() {
  int32_t r = gRandom(gRandomUser);
  return r < 0 ? 0 : (r > kRandomMax ? kRandomMax : r);
}

int32_t Wrap(int32_t i) {
  int32_t m = i % int32_t(vxWAVES_SIM_SIDE);
  return m < 0 ? m + int32_t(vxWAVES_SIM_SIDE) : m;
}

void InitTrains(VxWavesData* data, const VxWavesParams* p) {
  for (uint32_t i = 0; i < vxWAVES_TRAINS; ++i) {
    VxWavesTrain& t = data->sim.trains[i];
    t.frequency =
        p->lowestFrequency + float(i) * (p->highestFrequency - p->lowestFrequency) * kSeventh;
    t.amplitude = 1.0f + float(i) * (p->lastTrainAmplitude - 1.0f) * kSeventh;
    t.phase = 0;
    t.step = uint32_t(VxWavesTruncate(double(t.frequency * kTrainScale)));
  }
}

// Attenuation index and phase byte of a source's contribution at distance d.
void SourceFalloff(const VxWavesSim* sim, float amplitude, float d, uint8_t* attenuation,
                   uint8_t* phase) {
  if (d <= sim->influenceRadius) {
    float a = amplitude * 255.0f * d / sim->influenceRadius + (1.0f - amplitude) * 255.0f;
    int64_t ai = VxWavesTruncate(double(a));
    *attenuation = uint8_t(ai < 0 ? 0 : (ai > 255 ? 255 : ai));
    uint64_t turns = uint64_t(VxWavesTruncate(double(d * 16777215.0f / sim->wavelength)));
    *phase = uint8_t((turns >> 16) & 0xFF);
  } else {
    *attenuation = vxWAVES_EMPTY_SLOT;
    *phase = 0;
  }
}

}  // namespace

void VxWavesSetRandom(VxWavesRandom generator, void* user) {
  gRandom = generator ? generator : BuiltInRandom;
  gRandomUser = generator ? user : nullptr;
}

int VxWavesAddModifier(const char* /*name*/, VxWavesModifier callback, uint32_t id) {
  if (!callback || gModifierCount >= vxWAVES_MAX_MODIFIERS) return 0;
  gModifiers[gModifierCount++] = {callback, id};
  return 1;
}

void VxWavesModifiersReset() { gModifierCount = 0; }

int VxWavesCallModifiers(VxWavesSurface* surface, uint32_t message, void* a, void* b,
                         uint32_t stage) {
  for (uint32_t i = 0; i < gModifierCount; ++i) {
    if (message == vxWAVES_STAGE && gModifiers[i].id != stage) continue;
    if (gModifiers[i].callback(surface, message, a, b) == 0) return 0;
  }
  return 1;
}

void VxWavesAddContribution(VxWavesCell* cell, uint8_t attenuation, uint8_t phase, uint8_t train) {
  uint32_t slot = 0;
  while (slot < vxWAVES_SLOTS && cell->attenuation[slot] <= attenuation) ++slot;
  if (slot == vxWAVES_SLOTS) return;
  for (uint32_t j = vxWAVES_SLOTS - 1; j > slot; --j) {
    cell->attenuation[j] = cell->attenuation[j - 1];
    cell->phase[j] = cell->phase[j - 1];
    cell->train[j] = cell->train[j - 1];
  }
  cell->attenuation[slot] = attenuation;
  cell->phase[slot] = phase;
  cell->train[slot] = train;
}

void VxWavesPlaceSource(VxWavesSim* sim, uint32_t cell, uint32_t phase, uint32_t train) {
  if (cell >= vxWAVES_SIM_CELLS || train >= vxWAVES_TRAINS) return;
  // Beyond the influence radius a source adds nothing, so the walk need not go further.
  int64_t reach = sim->sourceReach;
  int64_t radius = VxWavesTruncate(double(sim->influenceRadius));
  if (reach > radius) reach = radius < 0 ? 0 : radius;
  if (reach > kMaxReach) reach = kMaxReach;
  const int32_t r = int32_t(reach);
  const int32_t row = int32_t(cell / vxWAVES_SIM_SIDE), column = int32_t(cell % vxWAVES_SIM_SIDE);
  const float amplitude = sim->trains[train].amplitude;
  for (int32_t dz = -r; dz <= r; ++dz) {
    for (int32_t dx = -r; dx <= r; ++dx) {
      float d = std::sqrt(float(dx * dx + dz * dz));
      uint8_t attenuation, phaseByte;
      SourceFalloff(sim, amplitude, d, &attenuation, &phaseByte);
      if (attenuation == vxWAVES_EMPTY_SLOT) continue;
      VxWavesCell* target =
          &sim->cells[uint32_t(Wrap(row + dz)) * vxWAVES_SIM_SIDE + uint32_t(Wrap(column + dx))];
      VxWavesAddContribution(target, attenuation, uint8_t((phase + phaseByte) & 0xFF),
                             uint8_t(train));
    }
  }
}

int VxWavesSimInit(VxWavesData* data, const VxWavesParams* params) {
  if (!data || !params) return 0;
  VxWavesSim* sim = &data->sim;
  sim->sourcesPerCell =
      params->sourcesPerCell < vxWAVES_SLOTS ? params->sourcesPerCell : vxWAVES_SLOTS;
  sim->heightScale = params->heightScale;
  sim->wavelength = params->wavelength;
  sim->influenceRadius = params->influenceRadius;
  sim->sourceSpacing = params->sourceSpacing;
  sim->sourceReach = params->sourceReach;
  // 1. Index tables (the whole 256 entries keep the form, so a rotation never reads one
  //    that was not set).
  for (uint32_t i = 0; i < 256; ++i) {
    data->columnIndex[i] = i % vxWAVES_SIM_SIDE;
    data->rowIndex[i] = vxWAVES_SIM_SIDE * (i % vxWAVES_SIM_SIDE);
  }
  // 2. Sines and attenuations.
  for (uint32_t i = 0; i < 256; ++i) {
    sim->sine[i] = std::sin(float(i) * kSineStep);
    sim->attenuation[i] = 1.0f - float(i) * kAttenuationStep;
  }
  if (sim->sourceSpacing == 0) return 0;  // the source walk would never end
  // 3. Swell; 4. trains.
  sim->swellPhase = 0;
  sim->swellStep =
      uint32_t(VxWavesTruncate(double(params->swellSpeed * kSwellScale / params->swellLength)));
  InitTrains(data, params);
  // 5. Cells.
  const uint32_t rowStep = uint32_t(VxWavesTruncate(double(16777216.0f / params->swellLength)));
  uint32_t rowPhase = 0;
  for (uint32_t row = 0; row < vxWAVES_SIM_SIDE; ++row) {
    for (uint32_t column = 0; column < vxWAVES_SIM_SIDE; ++column) {
      VxWavesCell& c = sim->cells[row * vxWAVES_SIM_SIDE + column];
      std::memset(&c, 0, sizeof c);
      std::memset(c.attenuation, vxWAVES_EMPTY_SLOT, sizeof c.attenuation);
      c.rowPhase = rowPhase;
      const int16_t last = int16_t(vxWAVES_SIM_SIDE - 1);
      const int16_t across = int16_t(vxWAVES_SIM_CELLS - vxWAVES_SIM_SIDE);
      c.above = row == 0 ? across : int16_t(-int16_t(vxWAVES_SIM_SIDE));
      c.below = row == vxWAVES_SIM_SIDE - 1 ? int16_t(-across) : int16_t(vxWAVES_SIM_SIDE);
      c.left = column == 0 ? last : int16_t(-1);
      c.right = column == vxWAVES_SIM_SIDE - 1 ? int16_t(-last) : int16_t(1);
    }
    rowPhase = (rowPhase + rowStep) & kPhaseMask;
  }
  // 6. Sources, rows outer; the built-in generator starts afresh for every water.
  gRandomState = 1;
  for (uint32_t row = 0; row < vxWAVES_SIM_SIDE; row += sim->sourceSpacing) {
    for (uint32_t column = 0; column < vxWAVES_SIM_SIDE; column += sim->sourceSpacing) {
      uint32_t k = uint32_t(NextRandom() * 256 / kRandomMax);
      uint32_t train = uint32_t(NextRandom()) % vxWAVES_TRAINS;
      VxWavesPlaceSource(sim, row * vxWAVES_SIM_SIDE + column, k, train);
    }
  }
  return 1;
}

void VxWavesSimStep(VxWavesData* data, uint32_t elapsedMs) {
  VxWavesSim* sim = &data->sim;
  if (elapsedMs > 500) elapsedMs = 500;
  sim->swellPhase = (sim->swellPhase + sim->swellStep * elapsedMs) & kPhaseMask;
  for (VxWavesTrain& t : sim->trains) t.phase = (t.phase + t.step * elapsedMs) & kPhaseMask;
  const uint32_t slots = sim->sourcesPerCell < vxWAVES_SLOTS ? sim->sourcesPerCell : vxWAVES_SLOTS;
  for (VxWavesCell& c : sim->cells) {
    float sum = 0.0f;
    for (uint32_t j = 0; j < slots; ++j) {
      if (c.attenuation[j] == vxWAVES_EMPTY_SLOT) break;
      uint32_t p = sim->trains[c.train[j]].phase + (uint32_t(c.phase[j]) << 16) + sim->swellPhase +
                   c.rowPhase;
      sum += sim->sine[(p >> 16) & 0xFF] * sim->attenuation[c.attenuation[j]];
    }
    c.height = sum * sim->heightScale;
  }
}

void VxWavesRotateIndexTable(uint32_t* table, int32_t shift, uint32_t unit) {
  if (!table || unit == 0) return;
  // Every table is ((i + o) mod 21) x unit; a shift of -k moves the entries k places
  // towards index 0, which is the offset growing by k.
  const int64_t side = vxWAVES_SIM_SIDE;
  int64_t o = int64_t(table[0] / unit) - int64_t(shift) % side;
  o = ((o % side) + side) % side;
  for (uint32_t i = 0; i < 256; ++i) table[i] = uint32_t((int64_t(i) + o) % side) * unit;
}

void VxWavesSimShift(VxWavesData* data, int32_t columnShift, int32_t rowShift) {
  VxWavesRotateIndexTable(data->columnIndex, columnShift, 1);
  VxWavesRotateIndexTable(data->rowIndex, rowShift, vxWAVES_SIM_SIDE);
}

void VxWavesApplyHeights(VxWavesData* data) {
  VxWavesVertex* v = data->surface.vertices;
  for (uint32_t i = 0; i < data->surface.vertexCount; ++i, ++v) {
    uint32_t cell =
        data->columnIndex[uint32_t(v->column) & 0xFF] + data->rowIndex[uint32_t(v->row) & 0xFF];
    float h = cell < vxWAVES_SIM_CELLS ? data->sim.cells[cell].height : 0.0f;
    v->simHeight = h;
    v->surfaceHeight =
        (data->directionScaleTable[uint32_t(v->direction) & (vxWAVES_DIRECTIONS - 1)] *
             v->amplitudeTerm +
         data->centreAmplitude) *
            h +
        v->offsetTerm;
  }
}

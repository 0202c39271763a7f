/*
 * Checks how a plain device description is turned into the capability record the driver works
 * from. Most tests fill a zeroed record, alter its description, run VxD3dCapsCompute with a vendor
 * and device number, and read the derived fields; changes to the description therefore have to
 * come before that call. The support tables and the stage validation then work from the computed
 * record. Filter completion, depth format choice, size probing and the description of an adapter
 * are called directly.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "engine/driver/vxd3dcaps.h"
#include "platform/gfx/display.h"

namespace {

// Turns a 1-based enumerator into its capability bit: 1 gives 0x1 and 5 gives 0x10. The value must
// be 1 to 32, since 0 would shift by 0xFFFFFFFF, which C++ leaves undefined.
uint32_t Bit(uint32_t value) { return 1u << (value - 1); }

// A plain two-stage device that offers every blend factor, operation and addressing mode
// the tables use, with point and linear filters and nothing that scores.
VxD3dCaps PlainCaps() {
  VxD3dCaps caps;
  // Clears the derived fields too, so whatever a test reads later was either set below or written
  // by the code under test.
  std::memset(&caps, 0, sizeof caps);
  VxD3dDeviceDescription& d = caps.description;
  d.maxSimultaneousTextures = 2;
  d.textureFilterCaps = vxD3D_FILTER_MIN_POINT | vxD3D_FILTER_MAG_POINT | vxD3D_FILTER_MIP_POINT;
  // Nine low bits, which through Bit cover the factor values 1 to 9. The two masks below cover
  // operations 1 to 22 and addressing modes 1 to 5 in the same way.
  d.srcBlendCaps = d.destBlendCaps = 0x1FF;
  d.textureOpCaps = 0x3FFFFF;
  d.textureAddressCaps = 0x1F;
  return caps;
}

// One row of inputs followed by the expected results. The rows are initialised by position, so a
// field added or moved here shifts the meaning of every row in the table.
struct ChipCase {
  const char* name;
  uint32_t vendor, device;
  uint32_t stages;  // maxSimultaneousTextures
  uint32_t extraFilter;
  bool agp;
  // Expected:
  uint32_t score, qualityFlag, mipmaps, specularQuirk, stagesPerPass, cullControl, copies;
};

TEST(D3dCaps, QualityScoreAndChipRows) {
  const uint32_t aniso = vxD3D_FILTER_MIN_ANISOTROPIC | vxD3D_FILTER_MAG_ANISOTROPIC;
  // Two stages give the base score of 5. In the computed row the linear mip filter adds 2, and the
  // anisotropic pair and AGP texturing add the other 10, making 17. A known chip's row replaces
  // that sum, even with 0. Some settings hold for the whole vendor: the unknown 0x121A device
  // keeps its computed 5 but still loses mip maps.
  const ChipCase cases[] = {
      {"plain two stages", 0x1234, 1, 2, 0, false, 5, 0, 1, 0, 2, 1, 0},
      {"computed 5+2+6+4", 0x1234, 1, 2, vxD3D_FILTER_MIP_LINEAR | aniso, true, 17, 1, 1, 0, 2, 1,
       0},
      {"one anisotropic bit scores nothing", 0x1234, 1, 2, vxD3D_FILTER_MIN_ANISOTROPIC, false, 5,
       0, 1, 0, 2, 1, 0},
      {"three stages", 0x1234, 1, 3, 0, false, 20, 1, 1, 0, 2, 1, 0},
      {"one stage", 0x1234, 1, 1, 0, false, 0, 0, 1, 0, 1, 1, 0},
      {"3dfx 2", 0x121A, 0x0002, 2, 0, false, 8, 0, 0, 1, 1, 1, 1},
      {"3dfx 1", 0x121A, 0x0001, 2, 0, false, 4, 0, 0, 0, 2, 1, 1},
      {"3dfx 5", 0x121A, 0x0005, 2, 0, false, 20, 1, 0, 1, 1, 1, 0},
      {"3dfx unknown device", 0x121A, 0x0009, 2, 0, false, 5, 0, 0, 0, 2, 1, 0},
      {"row replaces the computed score", 0x10DE, 0x0028, 2, aniso, true, 20, 1, 1, 0, 2, 1, 0},
      {"row of score 0", 0x1142, 0x0000, 2, vxD3D_FILTER_MIP_LINEAR, false, 0, 0, 0, 0, 2, 1, 0},
      {"0x12D2 0x18", 0x12D2, 0x0018, 2, 0, false, 6, 0, 1, 1, 1, 0, 0},
      {"0x12D2 other", 0x12D2, 0x0019, 2, 0, false, 5, 0, 1, 0, 2, 0, 0},
      {"ati 4742", 0x1002, 0x4742, 2, 0, false, 8, 0, 0, 0, 1, 1, 0},
      {"ati 4756", 0x1002, 0x4756, 2, 0, false, 2, 0, 0, 0, 2, 1, 0},
      {"nec 67", 0x1033, 0x0067, 2, 0, false, 5, 0, 0, 0, 1, 1, 0},
  };
  for (const ChipCase& c : cases) {
    SCOPED_TRACE(c.name);
    VxD3dCaps caps = PlainCaps();
    // The row's differences go into the description first, because the score, the stage count and
    // the AGP flag are all derived from it in the compute call.
    caps.description.maxSimultaneousTextures = c.stages;
    caps.description.textureFilterCaps |= c.extraFilter;
    if (c.agp) caps.description.devCaps |= vxD3D_DEVCAPS_TEXTURE_NONLOCAL;
    VxD3dCapsCompute(&caps, c.vendor, c.device);
    EXPECT_EQ(caps.quality, c.score);
    EXPECT_EQ(caps.qualityFlag, c.qualityFlag);
    EXPECT_EQ(caps.mipmaps, c.mipmaps);
    EXPECT_EQ(caps.specularQuirk, c.specularQuirk);
    EXPECT_EQ(caps.stagesPerPass, c.stagesPerPass);
    EXPECT_EQ(caps.cullControl, c.cullControl);
    EXPECT_EQ(caps.systemCopiesForced, c.copies);
    // AGP texturing follows the device bit alone, also where a chip row has replaced the score
    // that the bit would have raised.
    EXPECT_EQ(caps.agpTexturing, c.agp ? 1u : 0u);
  }
}

TEST(D3dCaps, VertexLayoutIsFixedBeforeTheChipRows) {
  VxD3dCaps two = PlainCaps();
  VxD3dCapsCompute(&two, 0x121A, 0x0002);  // lowered to one stage afterwards
  EXPECT_EQ(two.stagesPerPass, 1u);
  // Both coordinate sets stay although only one stage is used per pass: the first starts at 24,
  // the second at 32, and 8 bytes each end the vertex at 40.
  EXPECT_EQ(two.vertex.format, 0x2C4u);
  EXPECT_EQ(two.vertex.size, 40u);
  EXPECT_EQ(two.vertex.texCoords0, 24u);
  EXPECT_EQ(two.vertex.texCoords1, 32u);

  VxD3dCaps one = PlainCaps();
  one.description.maxSimultaneousTextures = 1;
  VxD3dCapsCompute(&one, 0, 0);
  EXPECT_EQ(one.vertex.format, 0x1C4u);
  EXPECT_EQ(one.vertex.size, 32u);
  EXPECT_EQ(one.vertex.rhw, 12u);
  EXPECT_EQ(one.vertex.specular, 20u);
  // The shorter vertex ends at 32, where the second set would begin. The missing set is marked
  // with a special value because 0 would read as a real offset.
  EXPECT_EQ(one.vertex.texCoords1, vxD3D_NO_OFFSET);
}

TEST(D3dCaps, OlderFilterBitsAreCompleted) {
  struct Case {
    uint32_t in, out;
  };
  // Each older bit stands for a set of separate bits, and several older bits give the union: 0x1
  // adds 0x1000100, 0x20 adds 0x2020200, and together they add 0x3020300.
  const Case cases[] = {
      {vxD3D_FILTER_NEAREST, 0x1 | 0x1000100},
      {vxD3D_FILTER_LINEAR, 0x2 | 0x2000200},
      {vxD3D_FILTER_MIPNEAREST, 0x4 | 0x1010100},
      {vxD3D_FILTER_MIPLINEAR, 0x8 | 0x2010200},
      {vxD3D_FILTER_LINEARMIPNEAREST, 0x10 | 0x1020100},
      {vxD3D_FILTER_LINEARMIPLINEAR, 0x20 | 0x2020200},
      {vxD3D_FILTER_NEAREST | vxD3D_FILTER_LINEARMIPLINEAR, 0x21 | 0x3020300},
      // Any separate bit keeps the word as it is.
      {vxD3D_FILTER_LINEAR | vxD3D_FILTER_MAG_POINT, vxD3D_FILTER_LINEAR | vxD3D_FILTER_MAG_POINT},
      {0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(VxD3dCompleteFilterCaps(c.in), c.out) << std::hex << c.in;

  // Completed bits count for mip maps and the score.
  VxD3dCaps caps = PlainCaps();
  // Assigning the whole word drops the separate bits from PlainCaps, which would otherwise stop
  // the completion. The completed linear mip bit then brings 2 on top of the base 5.
  caps.description.textureFilterCaps = vxD3D_FILTER_LINEARMIPLINEAR;
  VxD3dCapsCompute(&caps, 0, 0);
  EXPECT_EQ(caps.mipmaps, 1u);
  EXPECT_EQ(caps.quality, 7u);
}

TEST(D3dCaps, SupportTablesAndTheirLevels) {
  VxD3dCaps caps = PlainCaps();
  // Bits are taken away before the compute call, which settles the support levels;
  // VxD3dFillBlendCaps afterwards only reports them in the public form.
  caps.description.textureOpCaps &= ~Bit(vxD3D_TOP_MODULATE2X);  // op 5 falls back to mode 4
  caps.description.textureOpCaps &= ~Bit(vxD3D_TOP_BUMPENVMAP);  // op 7 has no fallback
  caps.description.textureAddressCaps &= ~Bit(vxD3D_ADDRESS_BORDER);
  VxD3dCapsCompute(&caps, 0, 0);
  VxBlendCaps out;
  VxD3dFillBlendCaps(caps, &out);
  for (uint32_t m = 0; m < 7; ++m) EXPECT_EQ(out.blendModes[m], vxSUPPORT_FULL) << m;
  EXPECT_EQ(out.operations[5], vxSUPPORT_PARTIAL);
  EXPECT_EQ(out.operations[7], vxSUPPORT_NONE);
  EXPECT_EQ(out.operations[4], vxSUPPORT_FULL);
  EXPECT_EQ(out.argumentsMayDiffer, 1u);
  EXPECT_EQ(out.arguments[3], vxSUPPORT_NONE);
  EXPECT_EQ(out.arguments[1], vxSUPPORT_FULL);

  // Without the destination colour factor, modes 3 and 4 go, and with mode 4 operation 5.
  caps = PlainCaps();
  // With a single stage operation left, the others depend on their fallback blend modes. In this
  // table 1 means the stage does it itself, 2 that it works through a blend mode, and 0 that
  // neither way is open.
  caps.description.textureOpCaps = Bit(vxD3D_TOP_SELECTARG1);
  caps.description.srcBlendCaps &= ~Bit(vxD3D_BLEND_DESTCOLOR);
  VxD3dCapsCompute(&caps, 0, 0);
  EXPECT_EQ(caps.blendModes[3], 0u);
  EXPECT_EQ(caps.blendModes[4], 0u);
  EXPECT_EQ(caps.operations[0], 1u);  // always
  EXPECT_EQ(caps.operations[1], 1u);
  EXPECT_EQ(caps.operations[2], 0u);  // fallback mode 3 is gone too
  EXPECT_EQ(caps.operations[3], 2u);  // through mode 0
  EXPECT_EQ(caps.operations[5], 0u);
  EXPECT_EQ(caps.operations[6], 2u);  // through mode 1
}

TEST(D3dCaps, StageValidation) {
  VxD3dCaps caps = PlainCaps();
  // Leaves out the independent addressing flag as well as the other modes, so a stage whose two
  // address values differ has to be refused.
  caps.description.textureAddressCaps = Bit(vxD3D_ADDRESS_WRAP) | Bit(vxD3D_ADDRESS_CLAMP);
  caps.description.textureOpCaps &= ~Bit(vxD3D_TOP_MODULATE2X);
  VxD3dCapsCompute(&caps, 0x121A, 0x0002);  // one stage per pass, no independent addressing
  struct Case {
    const char* name;
    VxTextureStages block;
    uint32_t overall, mode, stage0, stage1;
  };
  // Results are bit sets, and in each row the overall word is the union of the mode and stage
  // results. An unknown operation gives 3, the extra-pass bit 1 with the unsupported bit 2.
  const Case cases[] = {
      {"one stage fits", {0, 1, {{2, 0, 0, 0}, {}}}, 0, 0, 0, 0},
      {"second stage needs a pass", {0, 2, {{2, 0, 0, 0}, {2, 1, 1, 1}}}, 1, 0, 0, 1},
      {"partial operation", {1, 1, {{5, 0, 0, 0}, {}}}, 1, 0, 1, 0},
      {"unknown operation", {1, 1, {{9, 0, 0, 0}, {}}}, 3, 0, 3, 0},
      {"unsupported address", {1, 1, {{1, 2, 2, 0}, {}}}, 4, 0, 4, 0},
      {"arguments differ", {1, 1, {{1, 0, 1, 0}, {}}}, 8, 0, 8, 0},
      {"unknown blend mode", {7, 0, {{}, {}}}, 2, 2, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    VxStageValidation v;
    // A non-zero fill exposes any field the validation leaves unwritten.
    std::memset(&v, 0xEE, sizeof v);
    ASSERT_EQ(VxD3dValidateStages(caps, c.block, &v), 1u);
    EXPECT_EQ(v.overall, c.overall);
    EXPECT_EQ(v.modeResult, c.mode);
    EXPECT_EQ(v.stageCount, c.block.stageCount);
    // Entries past the stage count must come back as 0, not as the old fill.
    EXPECT_EQ(v.stageResults[0], c.block.stageCount > 0 ? c.stage0 : 0u);
    EXPECT_EQ(v.stageResults[1], c.block.stageCount > 1 ? c.stage1 : 0u);
  }
  // The block has room for two stages, so a count of 3 is refused as a whole and no result is
  // read.
  VxTextureStages tooMany{0, 3, {}};
  VxStageValidation v;
  EXPECT_EQ(VxD3dValidateStages(caps, tooMany, &v), 0u);
}

TEST(D3dCaps, DepthFormatChoice) {
  using plat::gfx::PixelFormat;
  struct Case {
    std::vector<PixelFormat> offered;
    PixelFormat chosen;
  };
  // D24S8 wins wherever it stands in the list, then D16, then D32. Colour formats are passed over,
  // and with no depth format left the answer is Unknown.
  const Case cases[] = {
      {{PixelFormat::D16, PixelFormat::D32}, PixelFormat::D16},
      {{PixelFormat::D32, PixelFormat::D16}, PixelFormat::D16},
      {{PixelFormat::D16, PixelFormat::D32, PixelFormat::D24S8}, PixelFormat::D24S8},
      {{PixelFormat::D32}, PixelFormat::D32},
      {{PixelFormat::R5G6B5}, PixelFormat::Unknown},
      {{}, PixelFormat::Unknown},
  };
  for (const Case& c : cases) {
    // For the empty row data() may be null, so the count of 0 has to be enough to stop any
    // reading.
    EXPECT_EQ(VxD3dChooseDepthFormat(c.offered.data(), uint32_t(c.offered.size())), c.chosen);
  }
}

TEST(D3dCaps, SizeProbe) {
  using plat::gfx::PixelFormat;
  plat::gfx::AdapterProfile profile = plat::gfx::DefaultAdapterProfile();
  plat::gfx::Display display(profile);
  // The order matters: the last probe passes a count of 1 and so offers only the palettised
  // format.
  const PixelFormat formats[] = {PixelFormat::P8, PixelFormat::R5G6B5};

  // A description without sizes is probed from 4 to 256.
  VxD3dCaps caps = PlainCaps();
  VxD3dProbeTextureSizes(&display, formats, 2, &caps);
  EXPECT_EQ(caps.minTextureWidth, 4u);
  EXPECT_EQ(caps.maxTextureWidth, 256u);
  EXPECT_EQ(caps.minTextureHeight, 4u);
  EXPECT_EQ(caps.maxTextureHeight, 256u);

  // The display's own limits cut a wider range.
  caps.description.minTextureWidth = caps.description.minTextureHeight = 1;
  caps.description.maxTextureWidth = caps.description.maxTextureHeight = 8192;
  // Sizes double from the minimum, so 1 to 8192 is tried as 1, 2, 4 and so on, and 2048 is the
  // last that works. The budget check below shows that no probe texture is left allocated.
  VxD3dProbeTextureSizes(&display, formats, 2, &caps);
  EXPECT_EQ(caps.minTextureWidth, 1u);
  EXPECT_EQ(caps.maxTextureWidth, 2048u);
  EXPECT_EQ(caps.maxTextureHeight, 2048u);
  EXPECT_EQ(display.TextureBudget().used, 0u);

  // No size works: sizes 3, 6, 12 ... on a device that wants powers of two.
  caps.description.minTextureWidth = caps.description.minTextureHeight = 3;
  caps.description.maxTextureWidth = caps.description.maxTextureHeight = 1536;
  VxD3dProbeTextureSizes(&display, formats, 2, &caps);
  EXPECT_EQ(caps.minTextureWidth, vxD3D_SIZE_NONE);
  EXPECT_EQ(caps.minTextureHeight, vxD3D_SIZE_NONE);
  EXPECT_EQ(caps.maxTextureWidth, 0u);
  EXPECT_EQ(caps.maxTextureHeight, 0u);

  // Nor without a plain colour format.
  caps = PlainCaps();
  VxD3dProbeTextureSizes(&display, formats, 1, &caps);
  EXPECT_EQ(caps.minTextureWidth, vxD3D_SIZE_NONE);
  EXPECT_EQ(caps.maxTextureWidth, 0u);
}

TEST(D3dCaps, HardwareDescriptionLeavesOutWhatTheDeviceCannotDraw) {
  plat::gfx::AdapterProfile p = plat::gfx::DefaultAdapterProfile();
  VxD3dDeviceDescription d = VxD3dDescribeDevice(p, 1);
  EXPECT_EQ(d.textureOpCaps & Bit(vxD3D_TOP_BUMPENVMAP), 0u);
  EXPECT_NE(d.textureOpCaps & Bit(vxD3D_TOP_MODULATE2X), 0u);
  EXPECT_EQ(d.srcBlendCaps & Bit(vxD3D_BLEND_DESTALPHA), 0u);
  EXPECT_NE(d.srcBlendCaps & Bit(vxD3D_BLEND_DESTCOLOR), 0u);
  EXPECT_EQ(d.maxSimultaneousTextures, 2u);
  // Four stages in the profile still give two in the description. The description is a returned
  // value, so it has to be built again after the profile changes.
  p.caps.maxTextureStages = 4;
  p.caps.stageOpMask &= ~Bit(vxD3D_TOP_ADD);
  p.caps.independentUv = false;
  d = VxD3dDescribeDevice(p, 1);
  EXPECT_EQ(d.maxSimultaneousTextures, 2u);
  EXPECT_EQ(d.textureOpCaps & Bit(vxD3D_TOP_ADD), 0u);
  EXPECT_EQ(d.textureAddressCaps & vxD3D_ADDRESSCAPS_INDEPENDENT_UV, 0u);
}

}  // namespace

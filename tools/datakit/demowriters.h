// The demo data: a textured cube, a translucent quad and a scene of both with a row of
// distant cubes that fade into fog, with the bitmaps their materials name. brx2-datakit
// writes them into a folder for the run command; the render tests write the same files.
#pragma once
#include <cstdint>
#include <string>

#include "tools/datakit/clumpwriter.h"
#include "tools/datakit/imagewriters.h"

namespace datakit {

// The two colours of the cube's checker texture and the colour of the quad's texture
// (0x00RRGGBB), the quad's opacity, and the texture titles the materials name.
constexpr uint32_t kDemoCheckerA = 0xF0C020;
constexpr uint32_t kDemoCheckerB = 0xC02020;
constexpr uint32_t kDemoGlass = 0x20E060;
constexpr float kDemoGlassOpacity = 0.5f;
constexpr const char* kDemoCheckerTexture = "checker";
constexpr const char* kDemoGlassTexture = "glass";
// The demo water's texture title and its blue ripples, which WriteDemoFolder writes as
// "seachrom.bmp".
constexpr const char* kDemoWaterTexture = "seachrom";
Bytes WaterBmp(uint32_t side);
// The demo music: a loop of a few seconds, track 0 of the demo's "music.ini".
constexpr const char* kDemoMusicFile = "theme.wav";
// Track 1 of the demo's list, a MIDI tune with reverb; track 2, CD track 0 of the demo disc
// (a folder of track files).
constexpr const char* kDemoMidiFile = "theme.mid";
constexpr const char* kDemoCdFolder = "cdaudio";

// A 24-bit bitmap, side x side, in cells x cells squares of the two colours (cells 1: one
// colour).
Bytes CheckerBmp(uint32_t side, uint32_t cells, uint32_t colourA, uint32_t colourB);

// A cube of side 2 about the origin with four vertices a face, so that each face carries the
// whole texture and its own normal.
MeshChunkData FacetedCubeMesh(const std::string& material);
// A square of side 2 in the XY plane facing -Z (towards a camera in front of it), textured.
MeshChunkData FacingQuadMesh(const std::string& material);

// The translucent quad: one clump, the quad under a base root, material "glass" over the
// texture named with the demo opacity.
ClumpFileData BlendedQuadClumpFile(const std::string& texture);

// Where the scene's parts stand (world units; the camera of the demo looks from
// kDemoEye at the origin along +Z).
struct DemoLayout {
  float cube[3] = {0, 0, 0};
  float glass[3] = {1.4f, -0.4f, -2.2f};
  // Up and out to both sides, so that none hides behind the near cube.
  float far[4][3] = {{-7.1f, 2.5f, 12}, {10.8f, 4.9f, 23}, {-12.4f, 8.2f, 37}, {14.5f, 12.6f, 55}};
};
constexpr float kDemoEye[3] = {0, 0.8f, -7};

// One clump: the cube turned to show three faces, the glass in front of it half over the
// cube and half over the backdrop, and four cubes further and further away.
ClumpFileData DemoSceneClumpFile(const std::string& cubeTexture, const std::string& glassTexture);

// Writes "checker.bmp", "glass.bmp", "cube.ob" (the datakit cube over the checker),
// "quad.ob", "scene.ob", the demo sounds (WriteDemoSounds), the fonts (WriteFontFiles),
// "theme.wav", "theme.mid", the "cdaudio" disc, "music.ini" and the settings "brx2.ini"
// (DemoBrx2IniSettings) into the folder (a system path that exists); false when a file
// cannot be written.
bool WriteDemoFolder(const std::string& folder);

}  // namespace datakit

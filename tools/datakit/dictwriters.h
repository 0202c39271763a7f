// Texture and material dictionaries as scene files store them: the image chunk (2), texture
// chunks (3) in the image or the JPEG-blob form, the texture dictionary (4), material chunks
// (5) and the material dictionary (6) that comes before them. Written from the layout alone.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "tools/datakit/chunkwriter.h"

namespace datakit {

struct ImageChunkData {
  uint32_t flags = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format[5] = {};  // bits per pixel, alpha, red, green, blue masks
  std::vector<std::vector<uint8_t>> levels;
  uint32_t paletteCount = 0;  // 0: no palette
  uint32_t paletteFormat[5] = {};
  std::vector<uint8_t> palette;
};

struct TextureChunkData {
  std::string name;
  uint32_t alphaClass = 0;
  ImageChunkData image;                           // the image form, when no blobs are given
  std::vector<std::vector<uint8_t>> colourBlobs;  // the JPEG form: one file a level
  std::vector<std::vector<uint8_t>> alphaBlobs;   // after the alpha marker when not empty
};

void ImageChunk(ChunkWriter& w, const ImageChunkData& image);
void TextureChunk(ChunkWriter& w, const TextureChunkData& texture);
// Chunk 4 holding one chunk 3 per texture.
void TextureDictChunk(ChunkWriter& w, const std::vector<TextureChunkData>& textures);

struct FeatureBlock {
  uint32_t index = 0;
  std::vector<uint8_t> data;
};

struct MaterialChunkData {
  std::string name;
  float opacity = 1.0f;
  std::vector<std::string> textures;  // one name a slot, at most two
  uint32_t culling = 1;
  int32_t slotWord = -1;
  uint32_t renderTextureCount = 1;
  int32_t slots[2][4] = {{-1, -1, -1, 0}, {-1, -1, -1, 1}};  // three mode words, slot index
  std::vector<FeatureBlock> features;
};

struct FeatureDescription {
  std::string name;
  uint32_t index = 0;
  uint32_t size = 0;
};

void MaterialChunk(ChunkWriter& w, const MaterialChunkData& material);
// Chunk 6 followed by one chunk 5 per material.
void MaterialDict(ChunkWriter& w, const std::vector<FeatureDescription>& features,
                  const std::vector<MaterialChunkData>& materials);

}  // namespace datakit

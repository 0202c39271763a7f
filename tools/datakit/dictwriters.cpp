/*
 * Serialises images, textures and materials into nested binary chunks through a ChunkWriter. Each
 * chunk lies between a Begin with its number and an End, and its fields have no tags, so the order
 * of the writes is the format itself. Counts and sizes go out before the data they describe.
 */
#include "tools/datakit/dictwriters.h"

namespace datakit {

void ImageChunk(ChunkWriter& w, const ImageChunkData& image) {
  w.Begin(2);
  w.U32(image.flags);
  w.U32(image.width);
  w.U32(image.height);
  // The sizes of all levels form a table here, while the level bytes come last, after the palette
  // if there is one.
  for (uint32_t v : image.format) w.U32(v);
  w.U32(uint32_t(image.levels.size()));
  for (const auto& level : image.levels) w.U32(uint32_t(level.size()));
  w.U32(image.paletteCount);
  // The count is written even when zero; the palette's format, size and bytes follow only when it
  // is not.
  if (image.paletteCount) {
    for (uint32_t v : image.paletteFormat) w.U32(v);
    w.U32(uint32_t(image.palette.size()));
    w.Bytes(image.palette.data(), image.palette.size());
  }
  for (const auto& level : image.levels) w.Bytes(level.data(), level.size());
  w.End();
}

void TextureChunk(ChunkWriter& w, const TextureChunkData& texture) {
  w.Begin(3);
  w.String(texture.name);
  w.U32(texture.alphaClass);
  if (texture.colourBlobs.empty()) {
    // In this form the first word after the alpha class is zero; in the other it is the first
    // blob's size, so that blob must not be empty. Alpha blobs are ignored here.
    w.U32(0);
    ImageChunk(w, texture.image);
  } else {
    for (const auto& blob : texture.colourBlobs) {
      w.U32(uint32_t(blob.size()));
      w.Bytes(blob.data(), blob.size());
    }
    if (!texture.alphaBlobs.empty()) {
      // Markers stand where a size would. Two colour blobs and one alpha blob give size, data,
      // size, data, 0xFF880000, size, data, 0xFF000000.
      w.U32(0xFF880000);
      for (const auto& blob : texture.alphaBlobs) {
        w.U32(uint32_t(blob.size()));
        w.Bytes(blob.data(), blob.size());
      }
    }
    w.U32(0xFF000000);
  }
  w.End();
}

void TextureDictChunk(ChunkWriter& w, const std::vector<TextureChunkData>& textures) {
  w.Begin(4);
  w.U32(uint32_t(textures.size()));
  for (const auto& t : textures) TextureChunk(w, t);
  w.End();
}

void MaterialChunk(ChunkWriter& w, const MaterialChunkData& m) {
  w.Begin(5);
  w.U32(0x776611);
  w.String(m.name);
  w.F32(m.opacity);
  w.U32(uint32_t(m.textures.size()));
  for (const auto& t : m.textures) w.String(t);
  w.U32(m.culling);
  w.U32(uint32_t(m.slotWord));
  w.U32(m.renderTextureCount);
  for (const auto& slot : m.slots)
    for (int32_t v : slot) w.U32(uint32_t(v));
  w.U32(uint32_t(m.features.size()));
  for (const auto& f : m.features) {
    w.U32(f.index);
    w.U32(uint32_t(f.data.size()));
    w.Bytes(f.data.data(), f.data.size());
  }
  w.U32(0x7766FF);
  w.End();
}

void MaterialDict(ChunkWriter& w, const std::vector<FeatureDescription>& features,
                  const std::vector<MaterialChunkData>& materials) {
  w.Begin(6);
  w.U32(uint32_t(materials.size()));
  w.U32(uint32_t(features.size()));
  for (const auto& f : features) {
    w.String(f.name);
    w.U32(f.index);
    w.U32(f.size);
  }
  // Closed before the materials, which follow as siblings; TextureDictChunk instead nests its
  // textures inside.
  w.End();
  for (const auto& m : materials) MaterialChunk(w, m);
}

}  // namespace datakit

/*
 * Serialises sector trees, world files and PVS point lists through a ChunkWriter, pairing each
 * Begin with an End. SectorLeaf and SectorPlane build a tree in memory, and SectorWorldChunk
 * writes it depth first. WorldFile and SectorWorldFile put the header and materials ahead of the
 * sectors; WorldFile can leave the materials out and can also hold clumps.
 */
#include "tools/datakit/worldwriter.h"

#include <utility>

namespace datakit {

SectorNodeData SectorLeaf(uint32_t id, std::array<float, 6> box,
                          std::optional<GeometryChunkData> geometry) {
  SectorNodeData n;
  n.leaf = true;
  n.id = id;
  n.box = box;
  n.geometry = std::move(geometry);
  return n;
}

SectorNodeData SectorPlane(uint32_t axis, float position, SectorNodeData below,
                           SectorNodeData above) {
  SectorNodeData n;
  n.leaf = false;
  n.axis = axis;
  n.position = position;
  // The order is part of the format: the plane chunk stores zeros for its children, so their
  // sequence is what tells below from above.
  n.children.push_back(std::move(below));
  n.children.push_back(std::move(above));
  return n;
}

void PlaneSectorChunk(ChunkWriter& w, uint32_t axis, float position) {
  w.Begin(11);
  w.U32(axis);
  w.F32(position);
  w.U32(0);  // the children: meaningless in a file
  w.U32(0);
  w.End();
}

void AtomicSectorChunk(ChunkWriter& w, const SectorNodeData& leaf) {
  w.Begin(12);
  w.U32(0xFFFFFFFFu);
  w.U32(0);  // object list links
  w.U32(0);
  for (float v : leaf.box) w.F32(v);
  // This flag announces the block size and geometry chunk that follow the fixed fields; a leaf
  // without geometry ends after its id.
  w.U32(leaf.geometry ? 1u : 0u);
  w.U32(leaf.word);
  w.U32(leaf.id);
  if (leaf.geometry) {
    w.U32(GeometryBlockSize(*leaf.geometry));
    GeometryChunk(w, *leaf.geometry);
  }
  w.End();
}

namespace {

void Node(ChunkWriter& w, const SectorNodeData& n) {
  if (n.leaf) {
    AtomicSectorChunk(w, n);
    return;
  }
  PlaneSectorChunk(w, n.axis, n.position);
  // The plane's chunk is already closed, so its children follow it as siblings: a plane over two
  // leaves gives chunks 11, 12, 12.
  for (const auto& c : n.children) Node(w, c);
}

}  // namespace

void SectorWorldChunk(ChunkWriter& w, const SectorNodeData& root) {
  w.Begin(13);
  Node(w, root);
  w.End();
}

std::vector<uint8_t> WorldFile(const WorldFileData& file) {
  ChunkWriter w;
  w.FileHeader(file.magic, file.version);
  if (file.ambient) w.Word(*file.ambient);
  if (file.dictionary) MaterialDict(w, file.features, file.materials);
  for (const auto& o : file.objects) {
    // The user data goes directly before the chunk it describes. The landscape flag picks which
    // member is written, and the other is ignored.
    w.UserData(o.userData);
    if (o.landscape)
      SectorWorldChunk(w, o.world);
    else
      ClumpChunk(w, o.clump);
  }
  return w.Data();
}

std::vector<uint8_t> SectorWorldFile(const std::vector<MaterialChunkData>& materials,
                                     const SectorNodeData& root) {
  ChunkWriter w;
  w.FileHeader();
  MaterialDict(w, {}, materials);
  SectorWorldChunk(w, root);
  return w.Data();
}

void PVSChunk(ChunkWriter& w, const std::vector<PVSPointData>& points,
              std::optional<uint32_t> pointCount) {
  w.Begin(0x50565341);
  // A count given by the caller replaces the number in the file but not the entries written, so
  // the two can be made to disagree. The same holds for the two counts inside a point.
  w.U32(pointCount ? *pointCount : uint32_t(points.size()));
  for (const auto& p : points) {
    w.U32(p.reserved);
    for (float v : p.position) w.F32(v);
    w.U32(p.sectorCount ? *p.sectorCount : uint32_t(p.sectorIds.size()));
    w.U32(0);  // the sector table: meaningless in a file
    w.U32(p.referenceCount ? *p.referenceCount : uint32_t(p.references.size()));
    w.U32(0);
    // Both counts come before both lists, with the sector ids ahead of the references.
    for (uint32_t id : p.sectorIds) w.U32(id);
    for (uint32_t r : p.references) w.U32(r);
  }
  w.End();
}

std::vector<uint8_t> PVSFile(const std::vector<PVSPointData>& points,
                             std::optional<uint32_t> pointCount) {
  ChunkWriter w;
  w.FileHeader();
  PVSChunk(w, points, pointCount);
  return w.Data();
}

}  // namespace datakit

#include "bench/engine_frames.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include <linux/perf_event.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "engine/core/vxalgebra.h"
#include "engine/core/vxuserdata.h"
#include "engine/graphics/vxcamera.h"
#include "engine/graphics/vxclump.h"
#include "engine/graphics/vxframe.h"
#include "engine/graphics/vxhldriver.h"
#include "engine/runtime/objects/vxcameraobj.h"
#include "engine/runtime/objects/vxlandscape.h"
#include "engine/runtime/vxskeleton.h"
#include "engine/runtime/world/vxworld.h"
#include "engine/runtime/objects/vxworldobj.h"
#include "platform/clock.h"
#include "platform/log.h"
#include "platform/system.h"
#include "tools/datakit/demowriters.h"
#include "tools/datakit/imagewriters.h"
#include "tools/datakit/worldwriter.h"

namespace enginebench {

namespace {

constexpr const char* kWorldFile = "movers.ob";
constexpr const char* kGroundTexture = "ground";
constexpr float kHalf = 24.0f;  // the ground runs from -kHalf to kHalf in x and z
constexpr float kStep = 0.02f;  // radians a frame along each mover's circle
constexpr uint32_t kCameraId = 1;

// The instructions this thread executes, from the processor's counter where the kernel
// offers it (virtual machines often do not: then `why` says so).
struct Instructions {
  int fd = -1;
  std::string why;
  Instructions() {
    perf_event_attr a;
    std::memset(&a, 0, sizeof a);
    a.size = sizeof a;
    a.type = PERF_TYPE_HARDWARE;
    a.config = PERF_COUNT_HW_INSTRUCTIONS;
    a.disabled = 1;
    a.exclude_kernel = 1;
    a.exclude_hv = 1;
    fd = static_cast<int>(syscall(SYS_perf_event_open, &a, 0, -1, -1, 0));
    if (fd < 0) why = std::strerror(errno);
  }
  ~Instructions() {
    if (fd >= 0) close(fd);
  }
  void Start() {
    if (fd < 0) return;
    ioctl(fd, PERF_EVENT_IOC_RESET, 0);
    ioctl(fd, PERF_EVENT_IOC_ENABLE, 0);
  }
  // The count since Start, or -1.
  long long Stop() {
    if (fd < 0) return -1;
    ioctl(fd, PERF_EVENT_IOC_DISABLE, 0);
    long long n = 0;
    if (read(fd, &n, sizeof n) != static_cast<ssize_t>(sizeof n)) return -1;
    return n;
  }
};

int Failed(const std::string& why) {
  std::fprintf(stderr, "brx2-render-bench: %s\n", why.c_str());
  for (const std::string& m : plat::LogCaptured())
    std::fprintf(stderr, "  engine: %s\n", m.c_str());
  return 1;
}

// ---- the world ------------------------------------------------------------------------------

// A flat square of the ground at height 0, facing up, its texture repeated every 4 units.
datakit::MeshChunkData GroundMesh(float x0, float z0, float x1, float z1) {
  datakit::MeshChunkData m;
  m.material = "ground";
  m.channels.resize(1);
  const float corners[4][2] = {{x0, z0}, {x0, z1}, {x1, z1}, {x1, z0}};
  for (const auto& c : corners) {
    m.positions.push_back({c[0], 0.0f, c[1]});
    m.normals.push_back({0, 127, 0});
    m.channels[0].push_back({c[0] / 4.0f, c[1] / 4.0f});
  }
  m.triangles = {{0, 1, 2}, {0, 2, 3}};
  m.longestEdge = std::sqrt((x1 - x0) * (x1 - x0) + (z1 - z0) * (z1 - z0));
  return m;
}

std::array<float, 6> Box(float x0, float z0, float x1, float z1) {
  return {x1, 4.0f, z1, x0, -1.0f, z0};
}

datakit::SectorNodeData Leaf(uint32_t id, float x0, float z0, float x1, float z1) {
  return datakit::SectorLeaf(id, Box(x0, z0, x1, z1),
                             datakit::OneMeshGeometry(GroundMesh(x0, z0, x1, z1)));
}

// Four leaves: split at x = 0, each half at z = 0.
datakit::SectorNodeData Ground() {
  using datakit::SectorPlane;
  const float h = kHalf;
  return SectorPlane(vxSECTOR_AXIS_X, 0,
                     SectorPlane(vxSECTOR_AXIS_Z, 0, Leaf(1, -h, -h, 0, 0), Leaf(2, -h, 0, 0, h)),
                     SectorPlane(vxSECTOR_AXIS_Z, 0, Leaf(3, 0, -h, h, 0), Leaf(4, 0, 0, h, h)));
}

// Where mover i starts: rings about the centre, the inner ones fuller first.
void Start(uint32_t i, uint32_t count, float* radius, float* angle) {
  const uint32_t perRing = 12;
  const uint32_t ring = i / perRing;
  const uint32_t rings = (count + perRing - 1) / perRing;
  *radius = 3.0f + (kHalf - 5.0f) * (rings > 1 ? float(ring) / float(rings - 1) : 0.0f);
  *angle = 6.2831855f * float(i % perRing) / float(perRing) + 0.37f * float(ring);
}

// A small cube of side 1 under a base root, over the demo's checker texture.
datakit::FrameChunkData MoverClump() {
  datakit::FrameChunkData cube;
  cube.kind = 2;
  cube.name = "box";
  datakit::MeshChunkData mesh = datakit::FacetedCubeMesh("box");
  for (auto& p : mesh.positions)
    for (float& v : p) v *= 0.5f;
  mesh.longestEdge = 2.0f;
  cube.kindData = datakit::GeometryKindData(datakit::OneMeshGeometry(mesh));
  datakit::FrameChunkData root;
  root.name = "mover";
  root.children.push_back(cube);
  return root;
}

bool WriteWorld(const std::string& dir, uint32_t objects) {
  datakit::WorldFileData f;
  f.ambient = 0x606060;
  f.features.push_back(datakit::LightFeature());
  f.materials.push_back(datakit::LitMaterial("ground", {kGroundTexture}));
  f.materials.push_back(datakit::LitMaterial("box", {datakit::kDemoCheckerTexture}));
  datakit::WorldObjectData land;
  land.userData = {"Type=landscape"};
  land.landscape = true;
  land.world = Ground();
  f.objects.push_back(std::move(land));
  const datakit::FrameChunkData clump = MoverClump();
  for (uint32_t i = 0; i < objects; ++i) {
    datakit::WorldObjectData o;
    o.userData = {"Type=Mover", "Name=mover~" + std::to_string(i + 1)};
    o.clump = clump;
    float radius = 0, angle = 0;
    Start(i, objects, &radius, &angle);
    o.clump.matrix[3][0] = radius * std::cos(angle);
    o.clump.matrix[3][1] = 0.5f;
    o.clump.matrix[3][2] = radius * std::sin(angle);
    f.objects.push_back(std::move(o));
  }
  return datakit::WriteFileBytes(dir + "/" + kWorldFile, datakit::WorldFile(f)) &&
         datakit::WriteFileBytes(dir + "/" + kGroundTexture + ".bmp",
                                 datakit::CheckerBmp(64, 2, 0x407840, 0x5A9050)) &&
         datakit::WriteFileBytes(
             dir + "/" + datakit::kDemoCheckerTexture + ".bmp",
             datakit::CheckerBmp(64, 4, datakit::kDemoCheckerA, datakit::kDemoCheckerB));
}

// ---- the moving objects ---------------------------------------------------------------------

// A world object that goes round a circle about the world's centre, a fixed step a frame (so
// that a saved frame is the same on every run), and marks its clump moved.
struct Mover {
  WorldObject base;
  float radius, angle;
};

uint32_t g_moverType = 0;
uint64_t g_placed = 0;  // world-moved messages received

uint32_t MoverHandler(VxObject* o, uint32_t message, uintptr_t, uintptr_t) {
  auto* m = reinterpret_cast<Mover*>(o);
  switch (message) {
    case vxOBJMSG_CREATE: {
      // The world object's part has taken the clump; the file's position sets the circle.
      VxFrame* root = m->base.clump ? m->base.clump->root : nullptr;
      if (!root) return vxOBJECT_CREATE_FAILED;
      const VxVector p = root->model.pos;
      m->radius = std::sqrt(p.x * p.x + p.z * p.z);
      m->angle = std::atan2(p.z, p.x);
      return 0;
    }
    case vxOBJMSG_UPDATE: {
      m->angle += kStep * (m->radius > 0 ? 10.0f / (m->radius + 5.0f) : 1.0f);
      VxFrame* root = m->base.clump->root;
      const VxVector p{m->radius * std::cos(m->angle), root->model.pos.y,
                       m->radius * std::sin(m->angle)};
      VxFrameSetPosition(root, &p);
      VxFrameInvalidate(root);
      VxClumpMarkMoved(m->base.clump);
      return 0;
    }
    case vxOBJMSG_WORLD_MOVED:
      ++g_placed;
      return 1;  // the world object ties it again
    default:
      return message >= vxOBJMSG_SYSTEM ? 0 : 1;
  }
}

uint32_t AddToWorld(VxObject* o, void*) {
  if (VxObjectIsOfType(o, g_moverType)) VxObjectSend(o, vxOBJMSG_ADD_TO_WORLD, 0, 0);
  return 2;
}

// ---- one size -------------------------------------------------------------------------------

// The skeleton over the viewer's engine with the world loaded and a camera object looking at
// it; closed on every way out.
class Scene {
 public:
  ~Scene() { Close(); }
  bool Open(uint32_t width, uint32_t height, std::string* why) {
    VxSkeletonDesc d{nullptr, nullptr, vxSKELETON_WORLD_SECTORS, nullptr, 0, 0, 64, 64, 0};
    open_ = true;
    if (!VxSkeletonSystemOpen(&d, 0)) return Fail("the skeleton did not open", why);
    // Flags of the world object's type (camera render among them), updated every frame.
    if (!VxObjectRegisterType(&g_moverType, MoverHandler, sizeof(Mover),
                              0x4108 | vxOBJTYPEF_UPDATE_ALWAYS, 64) ||
        !VxObjectSetBaseType(g_moverType, VxWorldObjectGetTypeId()) ||
        !VxUserDataRegisterType(int32_t(g_moverType), "Mover"))
      return Fail("the mover type could not be registered", why);
    if (!VxSkeletonLoadWorld(kWorldFile, 1)) return Fail("the world did not load", why);
    if (!VxLandscapeGet()) return Fail("the world has no landscape", why);
    VxObjectForAll(AddToWorld, nullptr);
    return MakeCamera(width, height, why);
  }
  void Close() {
    if (open_) VxSkeletonSystemClose();  // the camera, the movers and the landscape with it
    open_ = false;
    g_moverType = 0;
  }

 private:
  static bool Fail(const char* what, std::string* why) {
    *why = what;
    return false;
  }
  // High over the near edge, looking down at the centre.
  static bool MakeCamera(uint32_t width, uint32_t height, std::string* why) {
    const VxVector eye{0, 18, -34}, target{0, 0, 2};
    VxVector at{target.x - eye.x, target.y - eye.y, target.z - eye.z};
    const float l = std::sqrt(at.x * at.x + at.y * at.y + at.z * at.z);
    at = {at.x / l, at.y / l, at.z / l};
    VxVector right{at.z, 0, -at.x};  // world up x at
    const float r = std::sqrt(right.x * right.x + right.z * right.z);
    right = {right.x / r, 0, right.z / r};
    VxMatrix m;
    VxMatrixSetIdentity(&m);
    m.right = right;
    m.up = {at.y * right.z - at.z * right.y, at.z * right.x - at.x * right.z,
            at.x * right.y - at.y * right.x};
    m.at = at;
    m.pos = eye;
    m.flags = 0;
    VxCameraObject* c = VxCameraObjectCreate(VxCameraObjectGetTypeId(), &m);
    if (!c) return Fail("no camera object", why);
    c->id = kCameraId;
    VxCameraViewport v{0, 0, int32_t(width), int32_t(height)};
    VxObjectSend(&c->header, vxOBJMSG_CAMERA_SET_VIEWPORT, reinterpret_cast<uintptr_t>(&v), 0);
    VxCameraData* d = VxCameraGetData(c->frame);
    d->nearDist = 0.5f;
    d->farDist = 200.0f;
    VxCameraObjectSetActive(c, 1);
    return true;
  }

  bool open_ = false;
};

// A whole frame: the skeleton's process (update, placement), then every camera's render.
void Frame(VxHLDriver* driver) {
  VxSkeletonProcessFrame();
  VxCameraObjectRenderAll(driver, vxSCENE_CLEAR_COLOUR | vxSCENE_CLEAR_DEPTH | vxSCENE_PRESENT);
}

}  // namespace

int Run(sceneview::Settings settings, const std::vector<Size>& sizes, uint32_t frames,
        uint32_t objects, const std::string& png) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/brx2-enginebench-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  if (!mkdtemp(buf.data())) return Failed("no scratch folder");
  const std::string dir = buf.data();
  struct Remove {
    std::string dir;
    ~Remove() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  } remove{dir};
  if (!WriteWorld(dir, objects)) return Failed("the world could not be written into " + dir);
  settings.folder = dir;

  plat::LogCaptureBegin();
  sceneview::Viewer viewer;
  for (size_t k = 0; k < sizes.size(); ++k) {
    settings.width = sizes[k].width;
    settings.height = sizes[k].height;
    if (!viewer.Open(settings) && settings.window) {
      std::fprintf(stderr, "brx2-render-bench: %s; going on headless\n", viewer.Error().c_str());
      settings.window = false;
      plat::SetHeadless(true);
      viewer.Open(settings);
    }
    if (!viewer.IsOpen()) return Failed(viewer.Error());
    Scene scene;
    std::string why;
    if (!scene.Open(settings.width, settings.height, &why)) return Failed(why);
    VxHLDriver* driver = viewer.Driver();
    // Two frames first: textures go to the driver on first use, and the camera sees the
    // movers' places from the frame before.
    Frame(driver);
    Frame(driver);
    g_placed = 0;
    Instructions counter;
    const uint32_t start = plat::ClockMs();
    counter.Start();
    uint32_t done = 0;
    for (; done < frames && viewer.PumpEvents(); ++done) Frame(driver);
    const long long executed = counter.Stop();
    const uint32_t ms = plat::ClockMs() - start;
    const double fps = ms ? double(done) * 1000.0 / double(ms) : 0.0;
    const double moved = done ? double(g_placed) / double(done) : 0.0;
    std::printf(
        "engine frames %ux%u: %u objects, %u frames in %u ms, %.1f fps, "
        "%.1f moved a frame\n",
        settings.width, settings.height, objects, done, ms, fps, moved);
    // This thread's alone: with more than one raster thread the drawing is elsewhere.
    if (executed >= 0 && done > 0)
      std::printf("  instructions of this thread: %.0f a frame, %.0f an object\n",
                  double(executed) / done, double(executed) / done / objects);
    else
      std::printf("  instructions: not counted here (%s); bench/engine_instructions.sh counts "
                  "them by callgrind\n",
                  counter.why.empty() ? "no frames" : counter.why.c_str());
    std::fflush(stdout);
    const bool last = k + 1 == sizes.size() || viewer.WindowClosed();
    if (last && !png.empty()) {
      if (!viewer.SavePng(png)) {
        std::fprintf(stderr, "brx2-render-bench: cannot save %s\n", png.c_str());
        return 1;
      }
      std::printf("last frame saved to %s\n", png.c_str());
    }
    scene.Close();
    if (viewer.WindowClosed()) break;
  }
  viewer.Close();
  return 0;
}

}  // namespace enginebench

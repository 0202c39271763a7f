#include "v5/image/v5jpeg.h"

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <string>

#include "v5/core/v5client.h"
#include "v5/core/v5unknown.h"

extern "C" {
#include <jerror.h>
#include <jpeglib.h>
}

namespace {

constexpr uint32_t kBufferSize = 4096;

// libjpeg's default error exit ends the process; ours jumps back to the codec. The jumps
// land in the small functions below that call setjmp, whose locals all have trivial
// destructors, so nothing of ours is skipped on the way.
struct JpegError {
  jpeg_error_mgr pub;
  jmp_buf jump;
};

// libjpeg's messages (errors and the warnings it shows) go to the module's log, not to
// standard error.
void OutputMessage(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  std::string line = "Vexa 5: JPEG codec: ";
  line += text;
  V5LogMessage(line.c_str());
}

void ErrorExit(j_common_ptr cinfo) {
  (*cinfo->err->output_message)(cinfo);
  longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

void UseOurErrors(JpegError* error) {
  error->pub.error_exit = ErrorExit;
  error->pub.output_message = OutputMessage;
}

// Each scan of a progressive file costs a pass over the whole image: a tiny file with
// thousands of empty scans would keep the decoder busy for minutes.
void WatchScans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > V5_JPEG_MAX_SCANS)
    ERREXIT1(cinfo, JERR_BAD_SCAN_SCRIPT, d->input_scan_number);
}

// ---- stream source -------------------------------------------------------------------

struct StreamSource {
  jpeg_source_mgr pub;
  IVxStream* stream;
  JOCTET* buffer;
  bool startOfFile;
};

void InitSource(j_decompress_ptr cinfo) {
  reinterpret_cast<StreamSource*>(cinfo->src)->startOfFile = true;
}

boolean FillInput(j_decompress_ptr cinfo) {
  auto* src = reinterpret_cast<StreamSource*>(cinfo->src);
  uint32_t got = 0;
  // The count is what matters: the stream fails the read that meets its end.
  src->stream->Read(src->buffer, kBufferSize, &got);
  if (got > kBufferSize) got = kBufferSize;
  if (got == 0) {
    if (src->startOfFile) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    // A truncated file ends as if its end-of-image marker had come.
    WARNMS(cinfo, JWRN_JPEG_EOF);
    src->buffer[0] = 0xFF;
    src->buffer[1] = JPEG_EOI;
    got = 2;
  }
  src->pub.next_input_byte = src->buffer;
  src->pub.bytes_in_buffer = got;
  src->startOfFile = false;
  return TRUE;
}

void SkipInput(j_decompress_ptr cinfo, long count) {
  if (count <= 0) return;
  jpeg_source_mgr* src = cinfo->src;
  while (static_cast<size_t>(count) > src->bytes_in_buffer) {
    count -= static_cast<long>(src->bytes_in_buffer);
    FillInput(cinfo);
  }
  src->next_input_byte += count;
  src->bytes_in_buffer -= static_cast<size_t>(count);
}

void TermSource(j_decompress_ptr) {}

void AttachSource(j_decompress_ptr cinfo, IVxStream* stream) {
  // Made once per decompressor, from its permanent pool.
  if (!cinfo->src) {
    auto* src = static_cast<StreamSource*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(StreamSource)));
    src->buffer = static_cast<JOCTET*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, kBufferSize));
    cinfo->src = &src->pub;
  }
  auto* src = reinterpret_cast<StreamSource*>(cinfo->src);
  src->pub.init_source = InitSource;
  src->pub.fill_input_buffer = FillInput;
  src->pub.skip_input_data = SkipInput;
  src->pub.resync_to_restart = jpeg_resync_to_restart;
  src->pub.term_source = TermSource;
  src->pub.next_input_byte = nullptr;
  src->pub.bytes_in_buffer = 0;
  src->stream = stream;
}

// ---- stream destination --------------------------------------------------------------

struct StreamDestination {
  jpeg_destination_mgr pub;
  IVxStream* stream;
  JOCTET* buffer;
};

void WriteOut(j_compress_ptr cinfo, uint32_t count) {
  auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  uint32_t written = 0;
  V5Result r = dest->stream->Write(dest->buffer, count, &written);
  if (r < 0 || written < count) ERREXIT(cinfo, JERR_FILE_WRITE);
}

void InitDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  dest->buffer = static_cast<JOCTET*>(
      (*cinfo->mem->alloc_small)(reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, kBufferSize));
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kBufferSize;
}

boolean EmptyOutput(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  WriteOut(cinfo, kBufferSize);
  dest->pub.next_output_byte = dest->buffer;
  dest->pub.free_in_buffer = kBufferSize;
  return TRUE;
}

void TermDestination(j_compress_ptr cinfo) {
  auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  uint32_t used = kBufferSize - static_cast<uint32_t>(dest->pub.free_in_buffer);
  if (used > 0) WriteOut(cinfo, used);
}

void AttachDestination(j_compress_ptr cinfo, IVxStream* stream) {
  if (!cinfo->dest) {
    cinfo->dest = static_cast<jpeg_destination_mgr*>((*cinfo->mem->alloc_small)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_PERMANENT, sizeof(StreamDestination)));
  }
  auto* dest = reinterpret_cast<StreamDestination*>(cinfo->dest);
  dest->pub.init_destination = InitDestination;
  dest->pub.empty_output_buffer = EmptyOutput;
  dest->pub.term_destination = TermDestination;
  dest->stream = stream;
}

// ---- decoding ------------------------------------------------------------------------

// Zero-initialised, so jpeg_destroy is safe whatever point the creation reached.
struct Decoder {
  jpeg_decompress_struct cinfo;
  JpegError error;
  jpeg_progress_mgr progress;
};

// Creates the decompressor and reads the header; false when libjpeg raised an error.
bool OpenDecoder(Decoder* d, IVxStream* stream) {
  d->cinfo.err = jpeg_std_error(&d->error.pub);
  UseOurErrors(&d->error);
  if (setjmp(d->error.jump)) return false;
  jpeg_create_decompress(&d->cinfo);
  d->cinfo.mem->max_memory_to_use = V5_JPEG_MAX_MEMORY;
  d->progress.progress_monitor = WatchScans;
  d->cinfo.progress = &d->progress;
  AttachSource(&d->cinfo, stream);
  jpeg_read_header(&d->cinfo, TRUE);
  return true;
}

struct RowJob {
  uint8_t* row;     // one decoded scanline, components x width bytes
  uint8_t* pixels;  // the raster's first row
  uint32_t pitch;
  uint32_t width;
  uint32_t height;
  int components;  // 1 grey, 3 RGB, 4 CMYK
};

uint8_t Product(uint32_t a, uint32_t b) { return static_cast<uint8_t>((a * b + 127) / 255); }

// One scanline into a raster row of red, green, blue bytes.
void ConvertRow(const RowJob* job, bool inverted, uint8_t* out) {
  const uint8_t* in = job->row;
  switch (job->components) {
    case 1:
      for (uint32_t x = 0; x < job->width; ++x, out += 3) out[0] = out[1] = out[2] = in[x];
      break;
    case 3:
      for (uint32_t x = 0; x < job->width * 3; ++x) out[x] = in[x];
      break;
    default:
      // Ink to light: each colour is what its ink and the black let through. Adobe's files
      // store the inks inverted (255 = no ink).
      for (uint32_t x = 0; x < job->width; ++x, in += 4, out += 3) {
        uint32_t k = inverted ? in[3] : 255u - in[3];
        for (int c = 0; c < 3; ++c) out[c] = Product(inverted ? in[c] : 255u - in[c], k);
      }
      break;
  }
}

// 0 when every row came out, 1 when libjpeg raised an error, 2 when the output is not what
// the raster was made for.
int DecodeRows(Decoder* d, const RowJob* job) {
  if (setjmp(d->error.jump)) return 1;
  jpeg_start_decompress(&d->cinfo);
  if (d->cinfo.output_components != job->components || d->cinfo.output_width != job->width ||
      d->cinfo.output_height != job->height)
    return 2;
  bool inverted = d->cinfo.saw_Adobe_marker;
  while (d->cinfo.output_scanline < d->cinfo.output_height) {
    JSAMPROW rows[1] = {job->row};
    uint32_t y = d->cinfo.output_scanline;
    if (jpeg_read_scanlines(&d->cinfo, rows, 1) != 1) return 1;
    ConvertRow(job, inverted, job->pixels + size_t(y) * job->pitch);
  }
  jpeg_finish_decompress(&d->cinfo);
  return 0;
}

// The output colour space and its components for the file's colour space, or 0 for a file
// the raster rules have no conversion for.
int ChooseOutput(jpeg_decompress_struct* cinfo) {
  switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
      cinfo->out_color_space = JCS_GRAYSCALE;
      return 1;
    case JCS_YCbCr:
    case JCS_RGB:
      cinfo->out_color_space = JCS_RGB;
      return 3;
    case JCS_CMYK:
    case JCS_YCCK:
      cinfo->out_color_space = JCS_CMYK;
      return 4;
    default:
      return 0;
  }
}

bool SizeFits(uint32_t width, uint32_t height) {
  return width > 0 && height > 0 && width <= V5_RASTER_MAX_SIDE && height <= V5_RASTER_MAX_SIDE &&
         V5RasterPitchFor(24, width) * height <= V5_RASTER_MAX_BYTES;
}

V5Result DecodeInto(Decoder* d, IVxStream* stream, IVxRasterCreate* factory, IVxRaster** out) {
  if (!OpenDecoder(d, stream)) return V5_E_FAIL;
  uint32_t width = d->cinfo.image_width;
  uint32_t height = d->cinfo.image_height;
  int components = ChooseOutput(&d->cinfo);
  // The size is checked before anything is allocated for the pixels.
  if (components == 0 || !SizeFits(width, height)) return V5_E_FAIL;

  IVxRaster* raster = nullptr;
  V5Result r;
  if ((r = factory->SetProperty(V5_RASTER_PROP_WIDTH, width)) < 0 ||
      (r = factory->SetProperty(V5_RASTER_PROP_HEIGHT, height)) < 0 ||
      (r = factory->SetProperty(V5_RASTER_PROP_FORMAT, V5_RASTER_RGB24)) < 0 ||
      (r = factory->Create(&raster)) < 0)
    return r;
  if (!raster) return V5_E_FAIL;
  if (raster->GetWidth() != width || raster->GetHeight() != height ||
      raster->GetFormat() != V5_RASTER_RGB24) {
    raster->Release();
    return V5_E_FAIL;
  }

  auto* row = static_cast<uint8_t*>(V5MemoryAlloc(size_t(components) * width));
  if (!row) {
    raster->Release();
    return V5_E_OUTOFMEMORY;
  }
  int decoded;
  {
    V5RasterLock lock(raster, V5_RASTER_LOCK_WRITE);
    if ((r = lock.result()) < 0) {
      V5MemoryFree(row);
      raster->Release();
      return r;
    }
    RowJob job{row, lock.pixels(), lock.pitch(), width, height, components};
    decoded = DecodeRows(d, &job);
  }
  V5MemoryFree(row);
  if (decoded != 0) {
    raster->Release();
    // A decoding error in the rows is a bad file like any other, not a lack of memory.
    return V5_E_FAIL;
  }
  *out = raster;
  return 0;
}

// ---- encoding ------------------------------------------------------------------------

struct Encoder {
  jpeg_compress_struct cinfo;
  JpegError error;
};

struct EncodeJob {
  IVxStream* stream;
  const uint8_t* pixels;
  uint32_t pitch;
  uint32_t width;
  uint32_t height;
  bool fromBGRA;  // 0xC0120 pixels; otherwise red, green, blue bytes
  int quality;
  uint8_t* row;  // width x 3 bytes
};

// true when the whole file was written.
bool EncodeRows(Encoder* e, const EncodeJob* job) {
  e->cinfo.err = jpeg_std_error(&e->error.pub);
  UseOurErrors(&e->error);
  if (setjmp(e->error.jump)) return false;
  jpeg_create_compress(&e->cinfo);
  AttachDestination(&e->cinfo, job->stream);
  e->cinfo.image_width = job->width;
  e->cinfo.image_height = job->height;
  e->cinfo.input_components = 3;
  e->cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&e->cinfo);
  jpeg_set_quality(&e->cinfo, job->quality, TRUE);
  jpeg_start_compress(&e->cinfo, TRUE);
  for (uint32_t y = 0; y < job->height; ++y) {
    const uint8_t* in = job->pixels + size_t(y) * job->pitch;
    uint8_t* out = job->row;
    if (job->fromBGRA) {
      for (uint32_t x = 0; x < job->width; ++x, in += 4, out += 3) {
        out[0] = in[2];
        out[1] = in[1];
        out[2] = in[0];
      }
    } else {
      for (uint32_t x = 0; x < job->width * 3; ++x) out[x] = in[x];
    }
    JSAMPROW rows[1] = {job->row};
    jpeg_write_scanlines(&e->cinfo, rows, 1);
  }
  jpeg_finish_compress(&e->cinfo);
  return true;
}

// ---- the component -------------------------------------------------------------------

class CVxRasterRWJpeg final
    : public V5RefCounted<CVxRasterRWJpeg, V5Face<IVxRasterRW, IID_IVxRasterRW>> {
 public:
  V5Result QueryInfo(IVxStream* stream, uint32_t* width, uint32_t* height,
                     V5RasterFormat* format) override {
    if (!stream) return V5_E_FAIL;
    Decoder d{};
    bool ok = OpenDecoder(&d, stream);
    if (ok) {
      if (width) *width = d.cinfo.image_width;
      if (height) *height = d.cinfo.image_height;
      // Whatever the components: a read always gives 24 bits.
      if (format) *format = V5_RASTER_RGB24;
    }
    jpeg_destroy_decompress(&d.cinfo);
    stream->Seek(0, V5_SEEK_SET, nullptr);
    return ok ? 0 : V5_E_FAIL;
  }

  V5Result Read(IVxStream* stream, IVxRasterCreate* factory, IVxRaster** out) override {
    if (!out) return V5_E_FAIL;
    *out = nullptr;
    if (!stream || !factory) return V5_E_FAIL;
    Decoder d{};
    V5Result r = DecodeInto(&d, stream, factory, out);
    jpeg_destroy_decompress(&d.cinfo);
    return r;
  }

  V5Result Write(IVxStream* stream, IVxRaster* raster) override {
    if (!stream || !raster) return V5_E_FAIL;
    V5RasterFormat format = raster->GetFormat();
    if (format != V5_RASTER_RGB24 && format != V5_RASTER_ARGB32) return V5_E_FAIL;
    uint32_t width = raster->GetWidth();
    uint32_t height = raster->GetHeight();
    if (width == 0 || height == 0 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
      return V5_E_FAIL;
    auto* row = static_cast<uint8_t*>(V5MemoryAlloc(size_t(width) * 3));
    if (!row) return V5_E_OUTOFMEMORY;
    bool written;
    {
      V5RasterLock lock(raster, V5_RASTER_LOCK_READ);
      if (lock.result() < 0) {
        V5MemoryFree(row);
        return lock.result();
      }
      EncodeJob job{stream,
                    lock.pixels(),
                    lock.pitch(),
                    width,
                    height,
                    format == V5_RASTER_ARGB32,
                    static_cast<int>(quality_),
                    row};
      Encoder e{};
      written = EncodeRows(&e, &job);
      jpeg_destroy_compress(&e.cinfo);
    }
    V5MemoryFree(row);
    return written ? 0 : V5_E_FAIL;
  }

  uint32_t ExtensionCount() override { return 2; }
  V5Result GetExtension(uint32_t index, char* buffer, uint32_t size) override {
    static const char* const kExtensions[] = {"jpg", "jpeg"};
    if (index >= 2) return V5_E_FAIL;
    return V5RasterRWCopyExtension(kExtensions[index], buffer, size);
  }

  V5Result SetProperty(uint32_t id, uint32_t value) override {
    if (id != V5_JPEG_PROP_QUALITY || value > 100) return V5_E_FAIL;
    quality_ = value;
    return 0;
  }
  V5Result GetProperty(uint32_t id, uint32_t* value) override {
    if (id != V5_JPEG_PROP_QUALITY || !value) return V5_E_FAIL;
    *value = quality_;
    return 0;
  }

 private:
  uint32_t quality_ = V5_JPEG_DEFAULT_QUALITY;
};

const V5CategoryEntry kCategories[] = {{&CATID_VxRasterRW, V5_CATEGORY_RASTERRW_DESCRIPTION}};

const V5ClassEntry kJpegClasses[] = {
    {&CLSID_VxRasterRWJpeg, 1, kCategories, 0, nullptr, V5Create<CVxRasterRWJpeg>,
     "Vexa - Standard Raster RWJpeg", "Vexa.RasterRWJpeg.1", "Vexa.RasterRWJpeg", nullptr},
};

}  // namespace

V5Result V5RasterRWJpegGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kJpegClasses, classId, iid, out);
}

V5Result V5RegisterRasterRWJpeg(IVxCOM* registry) {
  return V5RegisterClassTable(kJpegClasses, V5RasterRWJpegGetClassObject, registry);
}

/*
 * Reads and writes pictures by file name, choosing a codec by the name's extension. Init fills an
 * array with the codecs the registry lists, and the reading and writing methods search that array,
 * so it has to run before them. Read sends an "ini" description to ReadDescription and other names
 * to ReadThroughCodecs, which ReadDescription also uses for the picture and its mask.
 * ReadConverted builds on Read and then converts the pixels to what the caller's factory
 * describes. References sit in Held guards, so an early return releases them, and a finished
 * raster is handed to the caller with take().
 */
#include "v5/image/v5rasterio.h"

#include <cstdlib>
#include <cstring>

#include "v5/core/v5client.h"
#include "v5/core/v5hash.h"
#include "v5/core/v5property.h"
#include "v5/core/v5storage.h"
#include "v5/core/v5text.h"
#include "v5/core/v5unknown.h"
#include "v5/image/v5blitter.h"
#include "v5/image/v5imageprocessor.h"

namespace {

// Bounds on what the registry can hand the reader: codecs, and extensions per codec.
constexpr uint32_t kMaxCodecs = 256;
constexpr uint32_t kMaxExtensions = 64;

// Releases its reference at the end of the scope.
template <class T>
class Held {
 public:
  Held() = default;
  ~Held() {
    if (p_) p_->Release();
  }
  // A copy would release the same reference a second time.
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  // The pointer is overwritten without a release, so out() and vout() may only be used on an empty
  // holder.
  T** out() { return &p_; }
  void** vout() { return reinterpret_cast<void**>(&p_); }
  // Ownership moves to the caller; the destructor then finds null and releases nothing.
  T* take() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }
  // Adopts the caller's reference to p without adding one.
  void reset(T* p) {
    if (p_) p_->Release();
    p_ = p;
  }

 private:
  T* p_ = nullptr;
};

// a + b + c into out; false when it does not fit.
bool Join(char* out, size_t size, const char* a, const char* b, const char* c = "") {
  size_t la = std::strlen(a), lb = std::strlen(b), lc = std::strlen(c);
  // An exact fit is refused because the terminator needs a byte: lengths 5, 1 and 3 make 9
  // characters and need a size of 10.
  if (la + lb + lc >= size) return false;
  std::memcpy(out, a, la);
  std::memcpy(out + la, b, lb);
  // The extra byte is c's terminator, which ends the text even when c is empty.
  std::memcpy(out + la + lb, c, lc + 1);
  return true;
}

// Stricter than strtoul, which would also accept leading blanks or a sign. An empty text is
// refused.
bool AllDigits(const char* text) {
  if (!*text) return false;
  for (; *text; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

class CVxRasterReadWrite final
    : public V5RefCounted<CVxRasterReadWrite, V5Face<IVxRasterReadWrite, IID_IVxRasterReadWrite>> {
 public:
  // Either pointer can be null here: Init may stop before the array exists, and it accepts a
  // missing default codec.
  ~CVxRasterReadWrite() {
    if (default_) default_->Release();
    if (codecs_) codecs_->Release();
  }

  V5Result Init() {
    V5Result r = V5CreateInstance(CLSID_VxCOMArray, nullptr, 0, IID_IVxCOMArray,
                                  reinterpret_cast<void**>(&codecs_));
    if (r < 0) return r;
    if (!codecs_) return V5_E_FAIL;
    // A missing default codec is not an error, since only Write with a name that has no extension
    // needs one.
    if (V5CreateCategoryDefault(CATID_VxRasterRW, nullptr, 0, IID_IVxRasterRW,
                                reinterpret_cast<void**>(&default_)) < 0)
      default_ = nullptr;
    // cls carries the position of the enumeration from one call to the next, starting from the
    // null GUID.
    V5GUID cls = V5_GUID_NULL;
    // The limit counts classes visited, including those that could not be created, so the loop
    // ends even if the registry kept naming classes.
    for (uint32_t n = 0; n < kMaxCodecs && V5NextClassOfCategory(CATID_VxRasterRW, &cls) >= 0;
         ++n) {
      IVxRasterRW* codec = nullptr;
      // A codec that cannot be made is skipped, so the others remain usable.
      if (V5CreateInstance(cls, nullptr, 0, IID_IVxRasterRW, reinterpret_cast<void**>(&codec)) <
              0 ||
          !codec)
        continue;
      codecs_->Add(codec);  // takes the reference, also when it fails
    }
    // Finding no codec at all still counts as success; the later reads then fail with V5_E_FAIL.
    return 0;
  }

  V5Result Read(IVxStorage* storage, const char* path, IVxRasterCreate* factory,
                IVxRaster** out) override {
    if (!out) return V5_E_FAIL;
    *out = nullptr;
    if (!storage || !path || !factory) return V5_E_FAIL;
    char extension[V5_PATH_EXTENSION_SIZE];
    // Only the lower-case form names a description.
    if (V5PathGetExtension(path, extension, sizeof extension) >= 0 &&
        std::strcmp(extension, "ini") == 0)
      return ReadDescription(storage, path, factory, out);
    return ReadThroughCodecs(storage, path, factory, out);
  }

  V5Result Write(IVxStorage* storage, const char* path, IVxRaster* raster) override {
    if (!storage || !path || !raster) return V5_E_FAIL;
    char extension[V5_PATH_EXTENSION_SIZE];
    char file[V5_STORAGE_PATH_SIZE];
    IVxRasterRW* codec = nullptr;
    if (V5PathGetExtension(path, extension, sizeof extension) < 0) {
      // No extension: the category's default codec, with its first extension added.
      char own[V5_RASTERRW_EXTENSION_SIZE];
      if (!default_ || default_->GetExtension(0, own, sizeof own) < 0 ||
          !Join(file, sizeof file, path, ".", own))
        return V5_E_FAIL;
      // This is the object's own reference, lent for the call, so nothing below releases it.
      codec = default_;
    } else {
      V5StrLower(extension);
      codec = CodecFor(extension);
      // Joining with an empty text serves as a bounded copy; a path that does not fit is refused
      // before any file is opened.
      if (!codec || !Join(file, sizeof file, path, "")) return V5_E_FAIL;
    }
    V5Result r;
    {
      // The inner scope releases the stream and its file interface before Remove is called on the
      // same name.
      Held<IVxStream> stream;
      r = storage->Open(file, V5_STORAGE_WRITE, V5_STORAGE_BINARY, stream.out());
      if (r < 0) return r;
      if (!stream.get()) return V5_E_FAIL;
      r = codec->Write(stream.get(), raster);
      // The last bytes reach the file when it closes: a file stream says how that went.
      Held<IVxFileStream> closer;
      // A stream without the file interface is accepted, and then the codec's result alone
      // decides.
      if (stream->QueryInterface(IID_IVxFileStream, closer.vout()) >= 0 && closer.get()) {
        V5Result closed = closer->Close();
        // An error from the codec is kept in preference to one from closing.
        if (r >= 0 && closed < 0) r = closed;
      }
    }
    if (r < 0) {
      // No partial picture is left behind under the name.
      storage->Remove(file);
      return r;
    }
    // A positive success code from the codec becomes plain 0.
    return 0;
  }

  V5Result ReadConverted(IVxStorage* storage, const char* path, IVxRasterCreate* factory,
                         IVxRaster** out) override {
    if (!out) return V5_E_FAIL;
    *out = nullptr;
    if (!factory) return V5_E_FAIL;
    Held<IVxRaster> image;
    {
      // The picture is read with a separate factory because a codec sets the description of the
      // factory it is given, and the caller's description must survive until Create below.
      Held<IVxRasterCreate> own;
      V5Result r =
          V5CreateInstance(CLSID_VxRasterCreate, nullptr, 0, IID_IVxRasterCreate, own.vout());
      if (r < 0) return r;
      if (!own.get()) return V5_E_FAIL;
      // Read checks storage and path, so they are not tested in this method.
      if ((r = Read(storage, path, own.get(), image.out())) < 0) return r;
    }
    // A side of -1 takes the image's.
    uintptr_t side = 0;
    // The property is pointer-sized, so it is narrowed before the test: both 0xFFFFFFFF and a
    // 64-bit -1 become UINT32_MAX. The replacement size is written to the caller's factory and
    // stays there after the call.
    if (factory->GetProperty(V5_RASTER_PROP_WIDTH, &side) >= 0 && uint32_t(side) == UINT32_MAX)
      factory->SetProperty(V5_RASTER_PROP_WIDTH, image->GetWidth());
    if (factory->GetProperty(V5_RASTER_PROP_HEIGHT, &side) >= 0 && uint32_t(side) == UINT32_MAX)
      factory->SetProperty(V5_RASTER_PROP_HEIGHT, image->GetHeight());
    Held<IVxRaster> target;
    V5Result r = factory->Create(target.out());
    if (r < 0) return r;
    if (!target.get()) return V5_E_FAIL;

    Held<IVxBlitter> blitter;
    r = V5CreateInstance(CLSID_VxBlitter, nullptr, 0, IID_IVxBlitter, blitter.vout());
    if (r < 0) return r;
    if (!blitter.get()) return V5_E_FAIL;
    uint32_t width = target->GetWidth(), height = target->GetHeight();
    // With equal sizes the pixels go straight into target. Otherwise target only supplies the size
    // and format, and a second raster becomes the result.
    if (width == image->GetWidth() && height == image->GetHeight()) {
      if (blitter->Convert(target.get(), image.get()) < 0) return V5_E_FAIL;
      *out = target.take();
      return 0;
    }
    Held<IVxImageProcessor> processor;
    r = V5CreateInstance(CLSID_VxImageProcessor, nullptr, 0, IID_IVxImageProcessor,
                         processor.vout());
    if (r < 0) return r;
    if (!processor.get()) return V5_E_FAIL;
    Held<IVxRaster> resized;
    if (processor->Resize(image.get(), width, height, resized.out()) < 0 || !resized.get())
      return V5_E_FAIL;
    // An 8-bit target would need a palette: the scaled image goes to 1-5-5-5 instead.
    V5RasterFormat format = target->GetFormat();
    if (V5RasterFormatDepth(format) == 8) format = V5_RASTER_ARGB1555;
    Held<IVxRaster> final;
    if ((r = V5RasterNew(width, height, format, final.out())) < 0) return r;
    // Resizing comes first and conversion second, so the blitter here works on two rasters of
    // equal size.
    if (!final.get() || blitter->Convert(final.get(), resized.get()) < 0) return V5_E_FAIL;
    *out = final.take();
    return 0;
  }

 private:
  IVxRasterRW* CodecAt(uint32_t index) {
    // The cast holds because Init puts nothing but IVxRasterRW pointers into the array. Callers do
    // not release the result.
    return static_cast<IVxRasterRW*>(codecs_->GetAt(static_cast<int32_t>(index)));
  }

  // The first codec that has the (lower-case) extension.
  IVxRasterRW* CodecFor(const char* extension) {
    uint32_t count = codecs_->GetCount();
    for (uint32_t i = 0; i < count && i < kMaxCodecs; ++i) {
      IVxRasterRW* codec = CodecAt(i);
      if (!codec) continue;
      // The codec reports this count itself, so the loop below caps it at kMaxExtensions.
      uint32_t extensions = codec->ExtensionCount();
      for (uint32_t j = 0; j < extensions && j < kMaxExtensions; ++j) {
        char own[V5_RASTERRW_EXTENSION_SIZE];
        if (codec->GetExtension(j, own, sizeof own) < 0) continue;
        // The codec's text is lowered as well, so "JPG" from a codec matches "jpg" from the
        // caller.
        V5StrLower(own);
        if (std::strcmp(own, extension) == 0) return codec;
      }
    }
    return nullptr;
  }

  V5Result ReadThroughCodecs(IVxStorage* storage, const char* path, IVxRasterCreate* factory,
                             IVxRaster** out) {
    // Codecs are tried in array order until one delivers a raster. A file that will not open or
    // decode only moves the search on, so the final error is V5_E_FAIL whatever the storage or
    // codec reported.
    char extension[V5_PATH_EXTENSION_SIZE];
    bool named = V5PathGetExtension(path, extension, sizeof extension) >= 0;
    if (named) V5StrLower(extension);
    uint32_t count = codecs_->GetCount();
    if (count == 0) return V5_E_FAIL;
    for (uint32_t i = 0; i < count && i < kMaxCodecs; ++i) {
      IVxRasterRW* codec = CodecAt(i);
      if (!codec) continue;
      uint32_t extensions = codec->ExtensionCount();
      for (uint32_t j = 0; j < extensions && j < kMaxExtensions; ++j) {
        char own[V5_RASTERRW_EXTENSION_SIZE];
        char file[V5_STORAGE_PATH_SIZE];
        if (codec->GetExtension(j, own, sizeof own) < 0) continue;
        V5StrLower(own);
        if (named) {
          // The comparison uses lower case but the file is opened as written: "a.JPG" matches
          // "jpg" and opens "a.JPG". Without an extension, "a" is tried as "a.jpg" in the branch
          // below.
          if (std::strcmp(own, extension) != 0 || !Join(file, sizeof file, path, "")) continue;
        } else if (!Join(file, sizeof file, path, ".", own)) {
          continue;
        }
        // Each attempt opens the file anew, so a codec does not start where a failed one stopped
        // reading.
        Held<IVxStream> stream;
        if (storage->Open(file, V5_STORAGE_READ, V5_STORAGE_BINARY, stream.out()) < 0 ||
            !stream.get())
          continue;
        Held<IVxRaster> raster;
        if (codec->Read(stream.get(), factory, raster.out()) >= 0 && raster.get()) {
          *out = raster.take();
          return 0;
        }
      }
    }
    return V5_E_FAIL;
  }

  V5Result ReadDescription(IVxStorage* storage, const char* path, IVxRasterCreate* factory,
                           IVxRaster** out) {
    Held<IVxProperty> description;
    V5Result r =
        V5CreateInstance(CLSID_VxProperty, nullptr, 0, IID_IVxProperty, description.vout());
    if (r < 0) return r;
    if (!description.get()) return V5_E_FAIL;
    {
      // The scope closes the description before the pictures are opened.
      Held<IVxStream> stream;
      if ((r = storage->Open(path, V5_STORAGE_READ, V5_STORAGE_TEXT, stream.out())) < 0) return r;
      if (!stream.get()) return V5_E_FAIL;
      if ((r = description->Load(stream.get())) < 0) return r;
    }
    char image[V5_IMAGE_DESC_NAME_SIZE];
    char mask[V5_IMAGE_DESC_NAME_SIZE];
    Value(description.get(), V5_IMAGE_DESC_IMAGE, image, sizeof image);
    Value(description.get(), V5_IMAGE_DESC_MASK, mask, sizeof mask);
    // The picture's name is required, while the mask and the colour key are optional.
    if (!image[0]) return V5_E_FAIL;

    char folder[V5_STORAGE_PATH_SIZE];
    char file[V5_STORAGE_PATH_SIZE];
    V5PathGetFolder(path, folder, sizeof folder);  // empty for a bare name
    // Join adds no separator, so folder has to bring its own: "maps/" and "a.jpg" give
    // "maps/a.jpg".
    if (!Join(file, sizeof file, folder, image)) return V5_E_FAIL;
    Held<IVxRaster> picture;
    // The name goes to the codecs and not back to Read, so one description cannot lead into
    // another.
    if ((r = ReadThroughCodecs(storage, file, factory, picture.out())) < 0) return r;

    Held<IVxRaster> alpha;
    // The file buffer is reused for the mask. A mask whose path is too long or that cannot be read
    // is ignored.
    if (mask[0] && Join(file, sizeof file, folder, mask) &&
        ReadThroughCodecs(storage, file, factory, alpha.out()) >= 0) {
      Held<IVxImageProcessor> processor;
      // Unlike an unreadable mask, a missing image processor fails the whole read, and the guards
      // release both rasters.
      if ((r = V5CreateInstance(CLSID_VxImageProcessor, nullptr, 0, IID_IVxImageProcessor,
                                processor.vout())) < 0)
        return r;
      if (!processor.get()) return V5_E_FAIL;
      IVxRaster* combined = nullptr;
      // A mask that will not combine leaves the image as it was.
      if (processor->CombineMask(picture.get(), alpha.get(), &combined) >= 0 && combined)
        picture.reset(combined);
    }

    // The buffer holds nine digits and the terminator, so the largest key, 999999999, fits in 32
    // bits.
    char key[V5_IMAGE_DESC_KEY_SIZE];
    if (description->GetValueLength(V5_IMAGE_DESC_COLOUR_KEY) != 0 &&
        description->GetValue(V5_IMAGE_DESC_COLOUR_KEY, key, sizeof key) >= 0 && AllDigits(key))
      picture->SetProperty(V5_RASTER_PROP_COLOUR_KEY, std::strtoul(key, nullptr, 10));
    *out = picture.take();
    return 0;
  }

  // The key's value, cut to the buffer; empty when the key is missing.
  static void Value(IVxProperty* description, const char* key, char* buffer, uint32_t size) {
    buffer[0] = '\0';
    if (description->GetValueLength(key) == 0) return;
    // A failed read is treated as a cut value, so the terminator is forced: a 40-byte buffer keeps
    // at most 39 characters.
    if (description->GetValue(key, buffer, size) < 0) buffer[size - 1] = '\0';
  }

  // Init's order of adding is the search order, so the earlier codec wins when two claim the same
  // extension.
  IVxCOMArray* codecs_ = nullptr;
  // An owned reference, or null when the category has no usable default.
  IVxRasterRW* default_ = nullptr;
};

const V5ClassEntry kReadWriteClasses[] = {
    {&CLSID_VxRasterReadWrite, 0, nullptr, 0, nullptr, V5Create<CVxRasterReadWrite>,
     "RasterReadWrite", "Vexa.RasterReadWrite.5.1", "Vexa.RasterReadWrite", nullptr},
};

}  // namespace

V5Result V5PathGetExtension(const char* path, char* buffer, size_t size) {
  if (!buffer || size == 0) return V5_E_FAIL;
  // Emptied before the other checks, so a failure still leaves a valid text.
  buffer[0] = '\0';
  if (!path) return V5_E_FAIL;
  const char* dot = nullptr;
  bool quoted = false;
  // The scan covers the whole path because quotes must be tracked from the start, and the last
  // unquoted dot wins: "a.b.jpg" gives "jpg", and "v5.1/pic" gives "1/pic".
  for (const char* p = path; *p; ++p) {
    if (*p == '"')
      quoted = !quoted;
    else if (*p == '.' && !quoted)
      dot = p;
  }
  if (!dot) return V5_E_FAIL;
  // A trailing dot, as in "pic.", succeeds with an empty text, so such a name counts as having an
  // extension.
  size_t n = std::strlen(dot + 1);
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, dot + 1, n);
  buffer[n] = '\0';
  return 0;
}

V5Result V5RasterReadWriteGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kReadWriteClasses, classId, iid, out);
}

V5Result V5RegisterRasterReadWrite(IVxCOM* registry) {
  // Without the object array the reader cannot be made at all.
  V5RegisterCOMArray(registry);
  // Only this registration decides the result; that of the object array is not looked at.
  return V5RegisterClassTable(kReadWriteClasses, V5RasterReadWriteGetClassObject, registry);
}

/*
 * Serves the image-processing interface almost wholly by delegation: apart from making a raster
 * factory, each method creates a blitter, an image processor or a reader, runs one call on it and
 * releases it before returning. The object therefore carries no state from one call to the next,
 * and arguments go through unchecked, leaving null handling to the worker. Failures follow two
 * policies: blitter and processor errors are flattened to one code, while reader errors keep
 * theirs.
 */
#include "v5/image/v5imageproc.h"

#include "v5/core/v5client.h"
#include "v5/core/v5unknown.h"
#include "v5/image/v5blitter.h"
#include "v5/image/v5imageprocessor.h"

namespace {

// Creates the worker, runs the call on it and releases it; the worker's own failure codes do
// not reach the caller.
template <class Worker, class Call>
V5Result Forward(const V5GUID& classId, const V5GUID& iid, Call call) {
  // Starts as null so that the test below also catches a creation that reports success without
  // delivering an object.
  Worker* worker = nullptr;
  if (V5CreateInstance(classId, nullptr, 0, iid, reinterpret_cast<void**>(&worker)) < 0 || !worker)
    return V5_E_FAIL;
  V5Result r = call(worker);
  worker->Release();
  // Positive results are flattened too, so callers see exactly 0 or V5_E_FAIL.
  return r < 0 ? V5_E_FAIL : 0;
}

// The blitter's specific codes end here: rasters of unequal size make its Convert return
// V5_E_BLIT_SIZE (0x80290001, negative), and the caller gets V5_E_FAIL.
template <class Call>
V5Result ToBlitter(Call call) {
  return Forward<IVxBlitter>(CLSID_VxBlitter, IID_IVxBlitter, call);
}

template <class Call>
V5Result ToProcessor(Call call) {
  return Forward<IVxImageProcessor>(CLSID_VxImageProcessor, IID_IVxImageProcessor, call);
}

// The by-name reader: its creation failure and its negative results are passed on as they are.
template <class Call>
V5Result ToReader(Call call) {
  IVxRasterReadWrite* worker = nullptr;
  V5Result r = V5CreateInstance(CLSID_VxRasterReadWrite, nullptr, 0, IID_IVxRasterReadWrite,
                                reinterpret_cast<void**>(&worker));
  // Tested before the pointer, otherwise a failed creation would lose its own code to V5_E_FAIL.
  if (r < 0) return r;
  if (!worker) return V5_E_FAIL;
  r = call(worker);
  worker->Release();
  return r < 0 ? r : 0;
}

class CVxStdImageProc final
    : public V5RefCounted<CVxStdImageProc, V5Face<IVxImageProc, IID_IVxImageProc>> {
 public:
  V5Result Convert(IVxRaster* destination, IVxRaster* source) override {
    // Capturing the parameters by reference, here and in the methods below, relies on the helper
    // running the lambda before it returns; a helper that kept it for later would read dead
    // parameters.
    return ToBlitter([&](IVxBlitter* b) { return b->Convert(destination, source); });
  }
  V5Result Copy(IVxRaster* destination, IVxRaster* source) override {
    return ToBlitter([&](IVxBlitter* b) { return b->Copy(destination, source); });
  }
  V5Result Resample(IVxRaster* destination, IVxRaster* source) override {
    return ToProcessor([&](IVxImageProcessor* p) { return p->Resample(destination, source); });
  }
  V5Result Resize(IVxRaster* source, uint32_t width, uint32_t height, IVxRaster** out) override {
    return ToProcessor([&](IVxImageProcessor* p) { return p->Resize(source, width, height, out); });
  }
  V5Result HalveSquare(IVxRaster* destination, IVxRaster* source) override {
    return ToProcessor([&](IVxImageProcessor* p) { return p->HalveSquare(destination, source); });
  }
  V5Result CombineMask(IVxRaster* image, IVxRaster* mask, IVxRaster** out) override {
    return ToProcessor([&](IVxImageProcessor* p) { return p->CombineMask(image, mask, out); });
  }
  V5Result MaskToAlpha(IVxRaster* raster) override {
    return ToProcessor([&](IVxImageProcessor* p) { return p->MaskToAlpha(raster); });
  }
  V5Result CopyAlpha(IVxRaster* destination, IVxRaster* source) override {
    return ToProcessor([&](IVxImageProcessor* p) { return p->CopyAlpha(destination, source); });
  }
  V5Result CreateRasterFactory(IVxRasterCreate** out) override {
    // The new object is handed to the caller instead of being released here, and the creation
    // result is returned unchanged.
    return V5CreateInstance(CLSID_VxRasterCreate, nullptr, 0, IID_IVxRasterCreate,
                            reinterpret_cast<void**>(out));
  }
  V5Result Fill(IVxRaster* raster, const V5RasterRect* rect, const uint32_t* colour) override {
    return ToBlitter([&](IVxBlitter* b) { return b->Fill(raster, rect, colour); });
  }
  V5Result ConvertColour(const uint32_t* colour, V5RasterFormat format, uint32_t* value) override {
    // Opaque black, 0xFF000000, converted to a 16-bit 5-6-5 format gives 1, because 0 is kept for
    // transparent pixels.
    return ToBlitter([&](IVxBlitter* b) { return b->ConvertColour(colour, format, value); });
  }
  V5Result BlitRect(IVxRaster* destination, const V5RasterRect* destinationRect, IVxRaster* source,
                    const V5RasterRect* sourceRect) override {
    // Null rectangles mean the whole raster. With equal formats, rectangles that clip away to
    // nothing still return 0, so success does not prove that pixels were written.
    return ToBlitter([&](IVxBlitter* b) {
      return b->BlitRect(destination, destinationRect, source, sourceRect);
    });
  }
  V5Result Read(IVxStorage* storage, const char* path, IVxRasterCreate* factory,
                IVxRaster** out) override {
    return ToReader([&](IVxRasterReadWrite* w) { return w->Read(storage, path, factory, out); });
  }
  V5Result Write(IVxStorage* storage, const char* path, IVxRaster* raster) override {
    return ToReader([&](IVxRasterReadWrite* w) { return w->Write(storage, path, raster); });
  }

 private:
};

// Both functions below use this one table, which keeps the registered classes and the ones that
// can be served in step.
const V5ClassEntry kImageProcessClasses[] = {
    {&CLSID_VxStdImageProc, 0, nullptr, 0, nullptr, V5Create<CVxStdImageProc>, "Image Process",
     "Vexa.Image Process.5.1", "Vexa.Image Process", nullptr},
};

}  // namespace

V5Result V5ImageProcessGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kImageProcessClasses, classId, iid, out);
}

V5Result V5RegisterImageProcess(IVxCOM* registry) {
  return V5RegisterClassTable(kImageProcessClasses, V5ImageProcessGetClassObject, registry);
}

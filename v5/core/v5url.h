// URLs and their transports. The URL object (CVxStdURL, unit "URL") holds a URL split into
// scheme, host, path and resource (the file name with any query), edits it part by part or by
// parsing text (relative references included), and opens it as a stream through the
// transport of its scheme: "file" (CVxFile, unit "File": files through the storage
// component) or "http" (CVxStdHTTP, unit "HTTP", the default class of CATID_VxHTTPTP: one GET
// over the TCP component inside a synchronising stream, following redirects, the response
// body handed out as the stream). Without a TCP unit registered, http URLs do not open.
#pragma once
#include <cstdint>

#include "v5/core/v5stream.h"

inline constexpr V5GUID CLSID_VxStdURL = V5GuidLiteral("{5BD13FE4-AB1B-11D2-8C3D-00A0C933BE34}");
inline constexpr V5GUID CLSID_VxStdHTTP = V5GuidLiteral("{8B8E1545-7E25-11D2-B863-00A0C933BE34}");
inline constexpr V5GUID CLSID_VxFile = V5GuidLiteral("{9C2BC043-AAE3-11D2-8C3D-00A0C933BE34}");
inline constexpr V5GUID CATID_VxHTTPTP = V5GuidLiteral("{4838ABF7-4C76-11D4-8705-00C04F7963BA}");
inline constexpr const char* V5_CATEGORY_HTTPTP_DESCRIPTION = "Vexa HTTP TP";
// Never published: version-5 UUIDs of the names, as in v5ids.h.
inline constexpr V5GUID IID_IVxURL = V5GuidLiteral("{8DE92F27-9FE1-552A-926D-68964351B03A}");
inline constexpr V5GUID IID_IVxTP = V5GuidLiteral("{8CF67C3C-E553-5AC9-A236-13030B57DE7D}");

// A scheme other than "http" and "file".
inline constexpr V5Result V5_E_URL_SCHEME = static_cast<V5Result>(0x80040136u);

// Parts of IVxURL.
enum : uint32_t {
  V5_URL_WHOLE = 1,   // set: parse; get: scheme + "://" + host + path + resource
  V5_URL_SCHEME = 2,  // clears host, path and resource
  V5_URL_HOST = 3,    // clears path and resource
  V5_URL_PATH = 4,    // "/" put in front and at the end when missing; clears the resource
  V5_URL_RESOURCE = 5,
  V5_URL_REFERENCE = 6,  // set: parse, as part 1; get: path + resource
};
// Parts of IVxTP (the same rules as the URL's host, path and resource).
enum : uint32_t { V5_TP_HOST = 1, V5_TP_PATH = 2, V5_TP_RESOURCE = 3 };

// Field sizes, terminator included.
constexpr uint32_t V5_URL_SCHEME_SIZE = 9;
constexpr uint32_t V5_URL_HOST_SIZE = 128;
constexpr uint32_t V5_URL_PATH_SIZE = 1026;
constexpr uint32_t V5_URL_RESOURCE_SIZE = 1026;
// Longest texts a part takes.
constexpr uint32_t V5_URL_PART_LIMIT = 1023;

// The component server a new URL object names.
inline constexpr const char* V5_URL_DEFAULT_HOST = "vexa5.morvantel.example";
inline constexpr const char* V5_URL_DEFAULT_PATH = "/Vexa5/";
inline constexpr const char* V5_URL_DEFAULT_RESOURCE = "ponents.txt";

// HTTP bounds: redirects followed, bytes of one head line and of a whole head.
constexpr uint32_t V5_HTTP_MAX_REDIRECTS = 5;
constexpr uint32_t V5_HTTP_LINE_LIMIT = 4096;
constexpr uint32_t V5_HTTP_HEAD_LIMIT = 65536;
constexpr uint16_t V5_HTTP_DEFAULT_PORT = 80;

struct IVxURL : IUnknown {
  // Parts outside 1 to 6, texts over the limits and results that do not fit the buffer (the
  // text's length must be below size) give V5_E_FAIL and change nothing.
  virtual V5Result SetPart(uint32_t part, const char* text) = 0;
  virtual V5Result GetPart(uint32_t part, char* buffer, uint32_t size) = 0;
  // The transport's stream, with the response head read for http.
  virtual V5Result OpenStream(IVxStream** out) = 0;

 protected:
  ~IVxURL() = default;
};

struct IVxTP : IUnknown {
  virtual V5Result SetPart(uint32_t part, const char* text) = 0;
  virtual V5Result GetPart(uint32_t part, char* buffer, uint32_t size) = 0;

 protected:
  ~IVxTP() = default;
};

// Host, path and resource with the part rules that the URL and both transports share.
struct V5URLParts {
  char host[V5_URL_HOST_SIZE] = "";
  char path[V5_URL_PATH_SIZE] = "";
  char resource[V5_URL_RESOURCE_SIZE] = "";

  // part: V5_TP_HOST, V5_TP_PATH or V5_TP_RESOURCE; V5_E_FAIL (unchanged) when too long.
  V5Result Set(uint32_t part, const char* text);
  V5Result Get(uint32_t part, char* buffer, uint32_t size) const;
};
// Copies text when its length is below size; else V5_E_FAIL.
V5Result V5URLCopyOut(const char* text, char* buffer, uint32_t size);

// Units "URL", "HTTP" and "File".
V5Result V5RegisterURL(IVxCOM* registry);
V5Result V5URLGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
V5Result V5RegisterHTTP(IVxCOM* registry);
V5Result V5HTTPGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);
V5Result V5RegisterFile(IVxCOM* registry);
V5Result V5FileGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);

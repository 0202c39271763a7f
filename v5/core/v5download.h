// The component downloader (CVxStdDownloader behind IVxDownloader, unit "Downloader"): reads
// component catalogues (property files: one section per component with its class id, URL,
// length, SHA-256 and version), compares their versions with those recorded for the
// installed classes, and fetches a chosen file over a URL stream into the one components
// folder. A file is written to a temporary file in that folder, checked against the length
// and SHA-256 its catalogue gives, and only then renamed into place (or into the folder's
// "pending" folder when the installed file is in use). Downloaded files are never loaded or
// registered: installing them is left to whoever trusts the folder.
#pragma once
#include <cstdint>

#include "v5/core/v5com.h"

inline constexpr V5GUID CLSID_VxStdDownloader =
    V5GuidLiteral("{8B8E1541-7E25-11D2-B863-00A0C933BE34}");
// Never published: the version-5 UUID of the name, as in v5ids.h.
inline constexpr V5GUID IID_IVxDownloader = V5GuidLiteral("{A37FD0B6-2724-5173-914D-38677A83EA8F}");

// The text does not fit the caller's buffer.
inline constexpr V5Result V5_E_BUFFERTOOSMALL = static_cast<V5Result>(0x80030386u);
// GetEntryText was asked for a text it does not have.
inline constexpr V5Result V5_E_BADSELECTOR = static_cast<V5Result>(0x80030387u);

// Catalogue names and keys.
inline constexpr const char* V5_DOWNLOADER_CATALOGUE = "components.ini";
inline constexpr const char* V5_DOWNLOADER_KEY_CLSID = "CLSID";
inline constexpr const char* V5_DOWNLOADER_KEY_URL = "URL";
inline constexpr const char* V5_DOWNLOADER_KEY_LENGTH = "Length";  // decimal bytes, checked
inline constexpr const char* V5_DOWNLOADER_KEY_SHA256 = "SHA256";  // 64 hexadecimal digits
inline constexpr const char* V5_DOWNLOADER_KEY_VERSION = "Version";
// The class property that records an installed class's version: section the class id as
// braced GUID text, key "Version", a decimal number.
inline constexpr const char* V5_DOWNLOADER_VERSION_PROPERTY = "Version";
// Where catalogues are looked for when no base URL is given.
inline constexpr const char* V5_DOWNLOADER_DEFAULT_BASE =
    "http://vexa5.morvantel.example/Vexa5/win32/";
// The folder inside the writable folder that downloads go to, and the one inside it for
// files whose installed copy is in use.
inline constexpr const char* V5_DOWNLOADER_FOLDER = "components";
inline constexpr const char* V5_DOWNLOADER_PENDING = "pending";

// GetEntryText selectors (bits 4 to 7).
constexpr uint32_t V5_DOWNLOADER_TEXT_NAME = 0x10;
constexpr uint32_t V5_DOWNLOADER_TEXT_URL = 0x20;
// DownloadByIndex filters (low 4 bits).
enum : uint32_t {
  V5_DOWNLOADER_ALL = 0,
  V5_DOWNLOADER_NOT_INSTALLED = 1,  // installed version 0
  V5_DOWNLOADER_OLDER = 2,          // installed version below the catalogue's
  V5_DOWNLOADER_CURRENT = 3,        // installed version equal to the catalogue's
};

// Longest entry URL kept, and longest file name taken from one.
constexpr uint32_t V5_DOWNLOADER_URL_MAX = 511;
constexpr uint32_t V5_DOWNLOADER_NAME_MAX = 255;
// Bytes read from the URL stream at a time.
constexpr uint32_t V5_DOWNLOADER_BLOCK = 2048;

struct IVxDownloader : IUnknown {
  // Reads base + "components.ini" (null base: V5_DOWNLOADER_DEFAULT_BASE); the entries read
  // replace those held, the last section read first.
  virtual V5Result ReadCatalogue(const char* base) = 0;
  virtual V5Result GetEntryText(uint32_t selector, uint32_t index, char* buffer, uint32_t size) = 0;
  // The index-th entry (from 0) among those the filter selects.
  virtual V5Result DownloadByIndex(uint32_t filter, uint32_t index) = 0;
  virtual V5Result DownloadByClass(const V5GUID& classId) = 0;
  // Reads base + "{category}.ini" and downloads every entry in it (their results are not
  // returned); the held entries stay.
  virtual V5Result DownloadCategory(const char* base, const V5GUID& categoryId) = 0;

 protected:
  ~IVxDownloader() = default;
};

// The components folder as a platform path without a trailing slash: "components" in the
// writable folder ($BRX2_HOME, else $XDG_DATA_HOME/brx2, else $HOME/.local/share/brx2), made
// when missing. V5_E_FAIL when there is no such folder or the path does not fit.
V5Result V5DownloaderFolder(char* buffer, uint32_t size);

// True for a name a download may be written under: 1 to 255 characters of ASCII letters,
// digits, '.', '-' and '_', not starting with '.'.
bool V5DownloaderIsSafeName(const char* name);

// Unit "Downloader".
V5Result V5RegisterDownloader(IVxCOM* registry);
V5Result V5DownloaderGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);

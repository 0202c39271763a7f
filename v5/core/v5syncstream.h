// The synchronising stream (CVxSyncStream, unit "SyncStream"): wraps another stream and turns
// its partial reads into whole reads that give up after an idle time-out, counting the bytes
// read and written. Its options are set and read through IVxStreamExt; IVxStream is its
// second face. Between reads that bring nothing it waits a moment instead of spinning.
#pragma once
#include <cstdint>

#include "v5/core/v5stream.h"

inline constexpr V5GUID CLSID_VxSyncStream =
    V5GuidLiteral("{C61196BC-317B-11D3-86B3-00C04F7963BA}");
inline constexpr V5GUID IID_IVxStreamExt = V5GuidLiteral("{C61196BB-317B-11D3-86B3-00C04F7963BA}");

// A whole read received nothing for longer than the time-out.
inline constexpr V5Result V5_E_TIMEOUT = static_cast<V5Result>(0x80040327u);

// Options.
enum : uint32_t {
  V5_SYNC_USER = 1,         // a caller's value; reading it fails while it is negative
  V5_SYNC_SINGLE_READ = 2,  // non-zero: a read makes one call to the wrapped stream
  V5_SYNC_TIMEOUT = 3,      // idle time-out of a whole read, milliseconds
  V5_SYNC_STREAM = 4,       // the wrapped IVxStream* (read without a reference)
  V5_SYNC_READ_COUNT = 5,   // bytes read so far
  V5_SYNC_WRITE_COUNT = 6,  // bytes written so far
};
constexpr intptr_t V5_SYNC_DEFAULT_TIMEOUT = 120000;

struct IVxStreamExt : IUnknown {
  // V5_E_FAIL for an unknown option.
  virtual V5Result SetOption(uint32_t option, intptr_t value) = 0;
  // V5_E_FAIL for an unknown option, or option 1 while it is negative.
  virtual V5Result GetOption(uint32_t option, intptr_t* value) = 0;

 protected:
  ~IVxStreamExt() = default;
};

// The pause between two reads or writes that moved nothing.
void V5StreamIdleWait();

// Unit "SyncStream".
V5Result V5RegisterSyncStream(IVxCOM* registry);
V5Result V5SyncStreamGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);

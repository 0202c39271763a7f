// The operating-system object of a module (CVxWinOS, unit "WinOS"): one object behind the
// three class ids CLSID_VxWinOS, CLSID_VxOS and CLSID_VxIdentity, with four faces sharing one
// count. IVxOS: the application folder, the clock, debug output, error boxes (through the
// platform's message sink), a progress indicator and the platform settings (kept in the
// per-user store of v5settings.h under "SOFTWARE\Morvantel\Vexa5"). IVxWin32: the
// application window, attached to the host's window or opened through the platform window
// layer, with the single-instance lock, the message pump (Update), the window procedure and
// its hooks. IVxMessageLog: a text log file. IVxIdentity: host name, user name and a volume
// serial number.
//
// Window messages are this layer's own numbers (V5_MSG_*); key messages carry PC set-1 scan
// codes (0xE0-prefixed keys as 0x80 + code, as plat::Event does) in wParam and the repeat
// count in the low 16 bits of lParam. Update turns the platform window's events into these
// messages and passes them to WindowProc.
#pragma once
#include <cstdint>

#include "v5/core/v5stream.h"

inline constexpr V5GUID CLSID_VxIdentity = V5GuidLiteral("{E2E0EEB8-C446-11D2-8699-00C04F7963BA}");
inline constexpr V5GUID IID_IVxMessageLog = V5GuidLiteral("{EA970BA1-9A59-11D2-BE85-006008513E1D}");
inline constexpr V5GUID IID_IVxIdentity = V5GuidLiteral("{E2E0EEB7-C446-11D2-8699-00C04F7963BA}");

// Sizes of the object's text fields, terminator included.
constexpr uint32_t V5_WINOS_TEXT_SIZE = 80;      // class name, title, computer and user name
constexpr uint32_t V5_WINOS_FOLDER_SIZE = 4096;  // application and log folder
constexpr uint32_t V5_WINOS_SERIAL_SIZE = 9;     // 8 hexadecimal digits

// The settings key of SetSetting and GetSetting.
inline constexpr const char* V5_WINOS_SETTINGS_KEY = "SOFTWARE\\Morvantel\\Vexa5";
// Text of the box CreateWindow shows when another copy holds the single-instance lock.
inline constexpr const char* V5_WINOS_ALREADY_RUNNING =
    "Error: A copy of this program is already running";

// Window messages.
enum : uint32_t {
  V5_MSG_DESTROY = 1,
  V5_MSG_ACTIVATE,  // wParam: 0 deactivated, else activated
  V5_MSG_SETFOCUS,
  V5_MSG_KILLFOCUS,
  V5_MSG_PAINT,
  V5_MSG_CLOSE,
  V5_MSG_KEYDOWN,  // wParam scan code, lParam repeat count
  V5_MSG_KEYUP,
  V5_MSG_CHAR,        // wParam character (Unicode code point), lParam repeat count
  V5_MSG_SYSKEYDOWN,  // a key with Alt held
  V5_MSG_SYSKEYUP,
  V5_MSG_GETMINMAXINFO,  // lParam: V5MinMaxInfo*
  V5_MSG_QUIT,
};

// Scan codes the window procedure looks at.
enum : uint32_t {
  V5_KEY_ALT = 0x38,
  V5_KEY_F4 = 0x3E,
  V5_KEY_F10 = 0x44,
  V5_KEY_F11 = 0x57,
  V5_KEY_F12 = 0x58,
  V5_KEY_RETURN = 0x1C,
  V5_KEY_HOME = 0xC7,
  V5_KEY_UP = 0xC8,
  V5_KEY_PAGEUP = 0xC9,
  V5_KEY_LEFT = 0xCB,
  V5_KEY_RIGHT = 0xCD,
  V5_KEY_END = 0xCF,
  V5_KEY_DOWN = 0xD0,
  V5_KEY_PAGEDOWN = 0xD1,
  V5_KEY_INSERT = 0xD2,
  V5_KEY_DELETE = 0xD3,
};

struct V5Point {
  int32_t x, y;
};
// Filled by V5_MSG_GETMINMAXINFO.
struct V5MinMaxInfo {
  V5Point maxSize, maxPosition, minTrackSize, maxTrackSize;
};

// A window-procedure hook; 0 consumes the message.
using V5WindowHook = intptr_t (*)(void* window, uint32_t message, uintptr_t wParam,
                                  intptr_t lParam);

struct IVxOS : IUnknown {
  // The folder of the attached module (else the program's), in platform form ending in "/";
  // V5_E_FAIL when size is below its length + 1.
  virtual V5Result GetApplicationFolder(char* buffer, uint32_t size) = 0;
  virtual V5Result Update() = 0;
  virtual int32_t IsQuitRequested() = 0;
  virtual V5Result DebugOutput(const char* text) = 0;
  virtual V5Result ErrorBox(const char* text) = 0;
  virtual uint32_t GetTime() = 0;  // milliseconds of the platform clock
  virtual V5Result SetUserValue(uintptr_t value) = 0;
  virtual uintptr_t GetUserValue() = 0;
  virtual IVxStream* GetStandardInput() = 0;  // no reference added; may be null
  virtual V5Result ProgressOpen(const char* text, uint32_t range) = 0;
  virtual V5Result ProgressStep(uint32_t position, const char* text) = 0;
  virtual V5Result ProgressClose() = 0;
  virtual V5Result SetSetting(const char* name, const char* value) = 0;
  // V5_E_FAIL (buffer "") when the settings key is missing or the value does not fit; a
  // missing value gives 0 and "".
  virtual V5Result GetSetting(const char* name, char* buffer, uint32_t size) = 0;

 protected:
  ~IVxOS() = default;
};

struct IVxWin32 : IUnknown {
  virtual V5Result CreateWindow(void* instance) = 0;
  // instance: any address inside the host's module (its folder becomes the application
  // folder); window: the host's window handle (plat::WindowNativeHandle, null headless).
  virtual V5Result Attach(void* instance, void* window) = 0;
  virtual intptr_t WindowProc(void* window, uint32_t message, uintptr_t wParam,
                              intptr_t lParam) = 0;
  virtual void* GetWindow() = 0;
  virtual void* GetInstance() = 0;
  virtual V5Result SetWindowed(int32_t windowed) = 0;
  virtual int32_t GetWindowed() = 0;
  virtual V5Result SetSize(int32_t width, int32_t height) = 0;
  virtual V5Result GetSize(int32_t* width, int32_t* height) = 0;
  virtual V5Result SetKeySwitches(int32_t altEnter, int32_t altF11F12) = 0;
  virtual V5Result GetWindowTitle(char* buffer, uint32_t size) = 0;
  // Texts are cut to 79 characters.
  virtual V5Result SetWindowTitle(const char* text) = 0;
  virtual V5Result SetWindowClassName(const char* text) = 0;
  // The hook's index; V5_E_FAIL when listed already, V5_E_OUTOFMEMORY when the list cannot
  // grow.
  virtual V5Result AddHook(V5WindowHook hook) = 0;
  virtual V5Result RemoveHook(V5WindowHook hook) = 0;

 protected:
  ~IVxWin32() = default;
};

struct IVxMessageLog : IUnknown {
  // buffer: at least V5_WINOS_FOLDER_SIZE bytes.
  virtual V5Result GetLogFolder(char* buffer) = 0;
  virtual V5Result GetLogFolder(char* buffer, uint32_t size) = 0;
  virtual V5Result Write(const char* text) = 0;
  virtual V5Result Open(const char* fileName) = 0;
  virtual V5Result Close() = 0;

 protected:
  ~IVxMessageLog() = default;
};

struct IVxIdentity : IUnknown {
  // buffer: at least V5_WINOS_TEXT_SIZE bytes; texts are cut to 79 characters.
  virtual V5Result GetComputerName(char* buffer) = 0;
  virtual V5Result GetUserName(char* buffer) = 0;
  // buffer: at least V5_WINOS_SERIAL_SIZE bytes; the id of the root file system.
  virtual V5Result GetVolumeSerial(char* buffer) = 0;

 protected:
  ~IVxIdentity() = default;
};

// Unit "WinOS".
V5Result V5RegisterWinOS(IVxCOM* registry);
V5Result V5WinOSGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out);

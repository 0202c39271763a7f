/*
 * Runs the application's window, settings, log file, key input and machine identity through one
 * object that the whole module shares. Update drains the platform's event queue: Pump turns each
 * event it knows into a window message, and WindowProc offers it to the hooks before acting on it,
 * passing keys on to the standard input stream as bytes. Changes of size or window mode are only
 * noted and take effect in the next Update. Class name, title and size should be set before
 * CreateWindow, which reads them; a host with its own window calls Attach instead.
 */
#include "v5/core/v5winos.h"

#include <dlfcn.h>
#include <link.h>
#include <pwd.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/log.h"
#include "platform/message.h"
#include "platform/system.h"
#include "platform/window.h"
#include "v5/core/v5client.h"
#include "v5/core/v5namedmutex.h"
#include "v5/core/v5ptrarray.h"
#include "v5/core/v5settings.h"
#include "v5/core/v5stdin.h"
#include "v5/core/v5storage.h"
#include "v5/core/v5unknown.h"

namespace {

// Copies at most field - 1 characters and terminates.
template <size_t N>
void CopyField(char (&field)[N], const char* text) {
  // A null text leaves an empty field, and n stays 0 so that memcpy never sees the null pointer.
  // The cut is made by bytes and may fall inside a multi-byte character.
  size_t n = 0;
  if (text)
    while (n < N - 1 && text[n] != '\0') ++n;
  if (n) std::memcpy(field, text, n);
  field[n] = '\0';
}

// The whole text when it fits in size bytes, else V5_E_FAIL.
V5Result CopyWhole(const char* text, char* buffer, uint32_t size) {
  if (!buffer) return V5_E_FAIL;
  size_t len = std::strlen(text);
  if (size < len + 1) return V5_E_FAIL;
  std::memcpy(buffer, text, len + 1);
  return 0;
}

// Appends the UTF-8 form of a code point; false for one outside Unicode.
bool Utf8(uint32_t cp, char* out, uint32_t* length) {
  // out must have room for 4 bytes, and neither it nor length changes on failure. U+20AC takes the
  // three-byte form: 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C give E2 82 AC.
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    *length = 1;
  } else if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    *length = 2;
  } else if (cp < 0x10000) {
    // These values are the halves of UTF-16 pairs, which are not characters and have no valid
    // UTF-8 form.
    if (cp >= 0xD800 && cp < 0xE000) return false;
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    *length = 3;
  } else if (cp < 0x110000) {
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
    *length = 4;
  } else {
    return false;
  }
  return true;
}

// The display state as this object last set it; the platform is not asked. While it is kMinimised,
// a focus message does not apply the window settings.
enum class Shown { kMinimised, kNormal, kMaximised };

class CVxWinOS;
// The module's object while it lives. It is made, found and forgotten under the lock, so
// creations on two threads share one object, and none takes up an object being destroyed.
std::mutex g_winOSLock;
CVxWinOS* g_winOS = nullptr;

// g_winOSLock covers creation and the dropping of references only. The fields have no lock of
// their own, so callers on several threads must order their calls themselves.
class CVxWinOS final
    : public V5RefCounted<CVxWinOS, V5Face<IVxOS, IID_IVxOS>, V5Face<IVxWin32, IID_IVxWin32>,
                          V5Face<IVxMessageLog, IID_IVxMessageLog>,
                          V5Face<IVxIdentity, IID_IVxIdentity>> {
 public:
  V5Result Init() {
    // hooks_ has no initialiser of its own, so this must run before any hook call and before
    // OnLastRelease clears it.
    V5PtrArrayInit(&hooks_, 32);
    void* input = nullptr;
    // A missing input class is no failure: stdin_ stays null and WindowProc then ignores key and
    // character messages.
    if (V5CreateInstance(CLSID_VxStdInput, nullptr, 0, IID_IVxStream, &input) >= 0)
      stdin_ = static_cast<IVxStream*>(input);
    return 0;
  }

  // ---- IUnknown ----------------------------------------------------------------------------

  // The module forgets the object under the lock, in the step that ends its count.
  uint32_t DropReference() {
    std::lock_guard<std::mutex> hold(g_winOSLock);
    uint32_t c = V5RefCountedBase::DropReference();
    // The comparison keeps an object that is not the module's current one from wiping out the
    // pointer to the one that is.
    if (c == 0 && g_winOS == this) g_winOS = nullptr;
    return c;
  }

  void OnLastRelease() {
    if (stdin_) stdin_->Release();
    stdin_ = nullptr;
    CloseMutex();
    // Give back what full screen took from the platform's cursor and mouse.
    if (cursorHidden_) plat::WindowShowCursor(true);
    // Must run before created_ is cleared below. The test on the two flags leaves the mouse alone
    // when this object never had a window; an attached one counts, as ShowPerSettings captures the
    // mouse for it too.
    if (plat::WindowCaptured() && (created_ || attached_)) plat::WindowCapture(false);
    if (created_) plat::WindowClose();
    created_ = false;
    if (logOpen_) CloseLog();
    V5PtrArrayClear(&hooks_);
  }

  // ---- IVxOS -------------------------------------------------------------------------------

  V5Result GetApplicationFolder(char* buffer, uint32_t size) override {
    // Without an instance nothing has worked the folder out yet, so the first call does it for the
    // program itself and later calls reuse the result.
    if (!instance_ && appFolder_[0] == '\0') ComputeFolder(nullptr);
    if (appFolder_[0] == '\0') return V5_E_FAIL;
    return CopyWhole(appFolder_, buffer, size);
  }

  V5Result Update() override {
    // Pumping comes first so that a size or mode changed by a hook during dispatch is applied in
    // this same call.
    Pump();
    if (settingsChanged_) {
      settingsChanged_ = false;
      ShowPerSettings();
    }
    // An inactive application gives the machine back; never headless, where nothing else
    // waits for the time.
    if (!active_ && !plat::IsHeadless())
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    return 0;
  }

  int32_t IsQuitRequested() override { return quit_ ? 1 : 0; }

  V5Result DebugOutput(const char* text) override {
    if (!text) return 0;
    // Text goes to the open log file or to the platform's log, not to both, and a failed write is
    // not reported.
    if (logOpen_) {
      Write(text);
      return 0;
    }
    plat::LogWrite(text);
    return 0;
  }

  V5Result ErrorBox(const char* text) override {
    plat::MessageShow(title_, text ? text : "", plat::MessageButtons::Ok);
    return 0;
  }

  uint32_t GetTime() override { return plat::ClockMs(); }
  V5Result SetUserValue(uintptr_t value) override {
    userValue_ = value;
    return 0;
  }
  uintptr_t GetUserValue() override { return userValue_; }
  IVxStream* GetStandardInput() override { return stdin_; }

  // The progress indicator keeps its state only: this platform has no progress window.
  V5Result ProgressOpen(const char* text, uint32_t range) override {
    ++progressNesting_;
    // An inner level opened with range 0 keeps the outer display: after ("a", 10) and then ("b",
    // 0) the text is still "a" and the range 10, with a nesting of 2. With a range given, a null
    // text clears the old one.
    if (range != 0) {
      progressRange_ = range;
      CopyField(progressText_, text);
    }
    return 0;
  }
  V5Result ProgressStep(uint32_t position, const char* text) override {
    if (progressNesting_ == 0) return V5_E_FAIL;
    progressPosition_ = position;
    if (text) CopyField(progressText_, text);
    return 0;
  }
  V5Result ProgressClose() override {
    if (progressNesting_ == 0) return 0;
    // Closing an inner level rewinds the position but keeps the range for the level outside it;
    // the last close clears both. Closing more often than opening does nothing.
    if (--progressNesting_ == 0) {
      progressRange_ = progressPosition_ = 0;
    } else {
      progressPosition_ = 0;
    }
    progressText_[0] = '\0';
    return 0;
  }

  V5Result SetSetting(const char* name, const char* value) override {
    if (!name || !value) return V5_E_FAIL;
    return V5SettingsSetString(V5_WINOS_SETTINGS_KEY, name, value) < 0 ? V5_E_FAIL : 0;
  }
  V5Result GetSetting(const char* name, char* buffer, uint32_t size) override {
    V5Result r = V5SettingsGetString(V5_WINOS_SETTINGS_KEY, name, buffer, size);
    if (r == V5_E_NOTFOUND) return 0;  // the buffer was cleared
    return r < 0 ? V5_E_FAIL : 0;
  }

  // ---- IVxWin32 ----------------------------------------------------------------------------

  V5Result CreateWindow(void* instance) override {
    // Either flag means that the object already has a window; it takes only one.
    if (attached_ || created_) return V5_E_FAIL;
    instance_ = instance;
    // The mutex carries the window class name, so copies of the application are told apart by that
    // name alone. It is taken before the window opens, so a second copy shows nothing but the
    // message box. Only V5_E_MUTEXEXISTS stops the start here.
    V5Result m = V5NamedMutexCreate(className_, &mutex_);
    if (m == V5_E_MUTEXEXISTS) {
      // The other copy's window belongs to another process: only the box can be shown.
      plat::MessageShow(title_, V5_WINOS_ALREADY_RUNNING, plat::MessageButtons::Ok);
      return V5_E_FAIL;
    }
    plat::WindowDesc desc;
    desc.title = title_;
    desc.className = className_;
    // With no size set, the description keeps its own default width and height.
    if (width_ > 0 && height_ > 0) {
      desc.width = width_;
      desc.height = height_;
    }
    desc.fullScreen = !windowed_;
    if (!plat::WindowOpen(desc)) {
      CloseMutex();
      return V5_E_FAIL;
    }
    created_ = true;
    // Stored before the calls below, because Pump passes this handle with each message it
    // dispatches to the hooks.
    window_ = plat::WindowNativeHandle();
    ShowPerSettings();
    ComputeFolder(instance);
    // Handles what opening the window has queued. A quit found here only sets the flag, and
    // CreateWindow still succeeds, so the caller learns of it from IsQuitRequested.
    Pump();
    attached_ = true;
    return 0;
  }

  // Takes no mutex and applies no window settings, and the window stays open when this object
  // goes. The instance serves as an address inside the host's module, from which ComputeFolder
  // finds the folder.
  V5Result Attach(void* instance, void* window) override {
    if (!instance) return V5_E_FAIL;
    instance_ = instance;
    window_ = window;
    ComputeFolder(instance);
    attached_ = true;
    return 0;
  }

  intptr_t WindowProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    // A hook may add or remove hooks: walk a copy.
    if (hooks_.count) {
      std::vector<void*> list(hooks_.items, hooks_.items + hooks_.count);
      for (void* item : list) {
        auto hook = reinterpret_cast<V5WindowHook>(item);
        // A hook that returns 0 ends the message: later hooks and the handling below are skipped.
        // The messages that WindowProc sends to itself pass through the hooks as well.
        if (hook(window, message, wParam, lParam) == 0) return 0;
      }
    }
    // The low 16 bits of lParam hold the repeat count, so 0x00010003 means 3; the events from Pump
    // carry 1.
    const uint32_t repeat = static_cast<uint32_t>(lParam) & 0xFFFF;
    switch (message) {
      case V5_MSG_DESTROY:
        PostQuit();
        return 0;
      case V5_MSG_ACTIVATE:
        // Activation messages that arrive while one is being handled, for instance from a hook,
        // are dropped, which bounds the recursion.
        if (inActivate_) return 0;
        inActivate_ = true;
        if (wParam) {
          active_ = true;
          WindowProc(window, V5_MSG_SETFOCUS, 0, 0);
          // Comes after the focus message on purpose of order: if the window was minimised, the
          // focus step still sees that and skips ShowPerSettings, and only then does the state
          // become maximised.
          if (!windowed_) shown_ = Shown::kMaximised;
        } else {
          active_ = false;
          WindowProc(window, V5_MSG_KILLFOCUS, 0, 0);
          // Only full screen counts as minimised when it loses activation. A window keeps kNormal,
          // so its next focus message applies size and mouse settings again.
          if (shown_ != Shown::kMinimised && !windowed_) shown_ = Shown::kMinimised;
        }
        inActivate_ = false;
        return 0;
      case V5_MSG_SETFOCUS:
        focused_ = true;
        // A nested focus message still records the focus, but does not start ShowPerSettings a
        // second time.
        if (inSetFocus_) return 0;
        inSetFocus_ = true;
        if (shown_ != Shown::kMinimised) ShowPerSettings();
        inSetFocus_ = false;
        return 0;
      case V5_MSG_KILLFOCUS:
        focused_ = false;
        return 0;
      case V5_MSG_CLOSE:
        // Closing goes on through DestroyWindow to V5_MSG_DESTROY, and from there to a posted
        // quit.
        DestroyWindow();
        return 0;
      case V5_MSG_GETMINMAXINFO:
        if (lParam) {
          auto* info = reinterpret_cast<V5MinMaxInfo*>(lParam);
          // Pins the largest size to the one set: after SetSize(640, 480) both maxima are 640 by
          // 480, placed at 0, 0, with no lower bound.
          info->maxSize = info->maxTrackSize = V5Point{width_, height_};
          info->maxPosition = info->minTrackSize = V5Point{0, 0};
        }
        return 0;
      case V5_MSG_KEYDOWN:
        if (stdin_) KeyToInput(static_cast<uint32_t>(wParam), repeat);
        return 0;
      case V5_MSG_CHAR:
        if (stdin_) CharToInput(static_cast<uint32_t>(wParam), repeat);
        return 0;
      case V5_MSG_SYSKEYDOWN:
      case V5_MSG_SYSKEYUP:
        // Alt+Enter and Alt+F11/F12 step the display object's mode; nothing here stores one.
        if (wParam == V5_KEY_F4) PostQuit();
        return 0;
      case V5_MSG_KEYUP:
        // Letting go of Alt is treated as gaining focus again, which applies the window settings
        // once more unless the window is minimised.
        if (wParam == V5_KEY_ALT && focused_) WindowProc(window, V5_MSG_SETFOCUS, 0, 0);
        return 0;
      default:
        return 0;
    }
  }

  void* GetWindow() override { return window_; }
  void* GetInstance() override { return instance_; }
  V5Result SetWindowed(int32_t windowed) override {
    windowed_ = windowed;
    // Several changes before the next Update end in a single ShowPerSettings, so mode and size can
    // be set one after the other without a step in between.
    settingsChanged_ = true;
    return 0;
  }
  int32_t GetWindowed() override { return windowed_; }
  V5Result SetSize(int32_t width, int32_t height) override {
    // Zero and negative sizes are accepted; ShowPerSettings then treats the window as minimised.
    width_ = width;
    height_ = height;
    settingsChanged_ = true;
    return 0;
  }
  V5Result GetSize(int32_t* width, int32_t* height) override {
    if (width) *width = width_;
    if (height) *height = height_;
    return 0;
  }
  V5Result SetKeySwitches(int32_t altEnter, int32_t altF11F12) override {
    altEnter_ = altEnter;
    altF11F12_ = altF11F12;
    return 0;
  }
  V5Result GetWindowTitle(char* buffer, uint32_t size) override {
    return CopyWhole(title_, buffer, size);
  }
  V5Result SetWindowTitle(const char* text) override {
    // Reaches the message boxes at once, but the window only through CreateWindow; one already
    // open keeps its title. Longer texts are cut without an error.
    CopyField(title_, text);
    return 0;
  }
  V5Result SetWindowClassName(const char* text) override {
    CopyField(className_, text);
    return 0;
  }
  V5Result AddHook(V5WindowHook hook) override {
    if (!hook) return V5_E_FAIL;
    void* item = reinterpret_cast<void*>(hook);
    // Each hook is held once, so that a message cannot reach it twice and one RemoveHook is
    // enough.
    if (V5PtrArrayFind(&hooks_, item) >= 0) return V5_E_FAIL;
    if (V5PtrArrayAdd(&hooks_, item) < 0) return V5_E_OUTOFMEMORY;
    // On success the result is the hook's index, 0 for the first, so callers must test for a
    // negative value and not for 0.
    return static_cast<V5Result>(hooks_.count - 1);
  }
  V5Result RemoveHook(V5WindowHook hook) override {
    int64_t at = V5PtrArrayFind(&hooks_, reinterpret_cast<void*>(hook));
    if (!hook || at < 0) return V5_E_FAIL;
    return V5PtrArrayRemoveAt(&hooks_, static_cast<uint32_t>(at));
  }

  // ---- IVxMessageLog -----------------------------------------------------------------------

  V5Result GetLogFolder(char* buffer) override {
    // This form has no size argument: the caller's buffer must hold V5_WINOS_FOLDER_SIZE bytes.
    return CopyWhole(logFolder_, buffer, V5_WINOS_FOLDER_SIZE);
  }
  V5Result GetLogFolder(char* buffer, uint32_t size) override {
    return CopyWhole(logFolder_, buffer, size);
  }
  V5Result Write(const char* text) override {
    if (!logOpen_ || !text) return V5_E_FAIL;
    size_t len = std::strlen(text);
    // The stream takes a 32-bit count, so a longer text is refused whole and not written in part.
    if (len > UINT32_MAX) return V5_E_FAIL;
    return logStream_->Write(text, static_cast<uint32_t>(len), nullptr) < 0 ? V5_E_FAIL : 0;
  }
  V5Result Open(const char* fileName) override {
    if (logOpen_ || !fileName) return V5_E_FAIL;
    std::string path = std::string(logFolder_) + fileName;
    // The limit covers folder and name together and leaves room for a terminator. It is tested
    // before anything is created, so there is nothing to undo.
    if (path.size() >= V5_WINOS_FOLDER_SIZE) return V5_E_FAIL;
    void* storage = nullptr;
    if (V5CreateInstance(CLSID_VxStdStorage, nullptr, 0, IID_IVxStorage, &storage) < 0 || !storage)
      return V5_E_FAIL;
    logStorage_ = static_cast<IVxStorage*>(storage);
    // A call that succeeds without giving a stream counts as a failure too. Both pointers go back
    // to null, so they are set only while logOpen_ is true, which is what Write relies on.
    if (logStorage_->Open(path.c_str(), V5_STORAGE_WRITE, V5_STORAGE_TEXT, &logStream_) < 0 ||
        !logStream_) {
      logStream_ = nullptr;
      logStorage_->Release();
      logStorage_ = nullptr;
      return V5_E_FAIL;
    }
    logOpen_ = true;
    return 0;
  }
  V5Result Close() override {
    if (!logOpen_) return V5_E_FAIL;
    CloseLog();
    return 0;
  }

  // ---- IVxIdentity -------------------------------------------------------------------------

  V5Result GetComputerName(char* buffer) override {
    if (!buffer) return V5_E_FAIL;
    char name[256] = {};
    // One byte is held back from a zeroed array, so the name ends properly even where gethostname
    // cuts it without a terminator.
    if (gethostname(name, sizeof name - 1) != 0) return V5_E_FAIL;
    CutTo79(name, buffer);
    return 0;
  }
  V5Result GetUserName(char* buffer) override {
    if (!buffer) return V5_E_FAIL;
    char scratch[4096];
    struct passwd pw;
    struct passwd* found = nullptr;
    const char* name = nullptr;
    // The account of the effective user comes first, then USER, then LOGNAME; an empty name counts
    // as missing. The name found points into scratch and so must be copied before this function
    // returns.
    if (getpwuid_r(geteuid(), &pw, scratch, sizeof scratch, &found) == 0 && found)
      name = found->pw_name;
    if (!name || !*name) name = std::getenv("USER");
    if (!name || !*name) name = std::getenv("LOGNAME");
    if (!name || !*name) return V5_E_FAIL;
    CutTo79(name, buffer);
    return 0;
  }
  V5Result GetVolumeSerial(char* buffer) override {
    if (!buffer) return V5_E_FAIL;
    struct statvfs st;
    if (statvfs("/", &st) != 0) return V5_E_FAIL;
    // Eight digits with leading zeros from the low 32 bits of the root file system's id: 0x1234
    // gives "00001234". The buffer must hold V5_WINOS_SERIAL_SIZE bytes.
    std::snprintf(buffer, V5_WINOS_SERIAL_SIZE, "%08X",
                  static_cast<unsigned>(st.f_fsid & 0xFFFFFFFFu));
    return 0;
  }

 private:
  // Copies at most V5_WINOS_TEXT_SIZE - 1 bytes, so both callers need a buffer of
  // V5_WINOS_TEXT_SIZE from their own caller.
  static void CutTo79(const char* text, char* buffer) {
    size_t n = 0;
    while (n < V5_WINOS_TEXT_SIZE - 1 && text[n]) ++n;
    std::memcpy(buffer, text, n);
    buffer[n] = '\0';
  }

  // May be called repeatedly: a failed CreateWindow gives the mutex up here, and OnLastRelease
  // then finds a null pointer.
  void CloseMutex() {
    if (mutex_) V5NamedMutexClose(mutex_);
    mutex_ = nullptr;
  }

  void CloseLog() {
    // The stream goes before the storage that opened it.
    if (logStream_) logStream_->Release();
    if (logStorage_) logStorage_->Release();
    logStream_ = nullptr;
    logStorage_ = nullptr;
    logOpen_ = false;
  }

  // The folder of the module that holds the address, ending in "/". The program itself (an
  // address inside it, or none known) stands for the game's folder, which is the program's
  // unless the game was pointed at another data folder: "music.ini" and the rest are read
  // from there.
  void ComputeFolder(void* address) {
    std::string folder;
    Dl_info info{};
    void* map = nullptr;
    // A name without a slash holds no folder to cut out, so it falls through to the game's folder,
    // as an address inside the program does.
    if (address && dladdr1(address, &info, &map, RTLD_DL_LINKMAP) != 0 && map &&
        map != ProgramLinkMap() && info.dli_fname && std::strchr(info.dli_fname, '/')) {
      char resolved[V5_WINOS_FOLDER_SIZE];
      // Links and relative parts are resolved first, with the loader's name as the fallback.
      // "/opt/x/lib.so" leaves "/opt/x/", slash included.
      std::string file = realpath(info.dli_fname, resolved) ? resolved : info.dli_fname;
      folder = file.substr(0, file.rfind('/') + 1);
    }
    if (folder.empty()) folder = plat::EngineToSystemPath(plat::GameFolder());
    if (folder.empty() || folder.back() != '/') folder += '/';
    // A folder that does not fit is stored as empty and not cut short, and GetApplicationFolder
    // then reports failure in place of a wrong path.
    if (folder.size() >= V5_WINOS_FOLDER_SIZE) folder.clear();
    std::memcpy(appFolder_, folder.c_str(), folder.size() + 1);
  }

  // The loader's record of the program (not of any library it loaded).
  static void* ProgramLinkMap() {
    // A null name stands for the main program, and RTLD_NOLOAD keeps the call from loading
    // anything. Closing the handle leaves the record valid, since the program itself stays loaded.
    void* self = dlopen(nullptr, RTLD_LAZY | RTLD_NOLOAD);
    if (!self) return nullptr;
    link_map* map = nullptr;
    if (dlinfo(self, RTLD_DI_LINKMAP, &map) != 0) map = nullptr;
    dlclose(self);
    return map;
  }

  void PostQuit() {
    // The quit takes its place in the queue, so events ahead of it are still dispatched and quit_
    // turns true only when Pump reaches it.
    plat::Event e;
    e.kind = plat::EventKind::Quit;
    plat::WindowPostEvent(e);
  }

  // Closes the window when this object opened it; an attached window belongs to the host,
  // which hears of the close through the quit that follows.
  void DestroyWindow() {
    if (created_) {
      plat::WindowClose();
      created_ = false;
      window_ = nullptr;
    }
    // For a window opened here the handle is already null by now, so hooks see V5_MSG_DESTROY
    // without one; an attached window's handle is still passed.
    WindowProc(window_, V5_MSG_DESTROY, 0, 0);
  }

  // Dispatches what the platform window has queued; a quit sets the flag and stops.
  void Pump() {
    plat::Event e;
    while (plat::WindowPollEvent(&e)) {
      switch (e.kind) {
        case plat::EventKind::Quit:
          quit_ = true;
          // Events behind the quit stay queued for the next Pump.
          return;
        case plat::EventKind::Activate:
          WindowProc(window_, V5_MSG_ACTIVATE, 1, 0);
          break;
        case plat::EventKind::Deactivate:
          WindowProc(window_, V5_MSG_ACTIVATE, 0, 0);
          break;
        case plat::EventKind::CloseRequest:
          WindowProc(window_, V5_MSG_CLOSE, 0, 0);
          break;
        case plat::EventKind::KeyDown:
          WindowProc(window_, V5_MSG_KEYDOWN, e.key, 1);
          break;
        case plat::EventKind::Char:
          WindowProc(window_, V5_MSG_CHAR, e.ch, 1);
          break;
        case plat::EventKind::Paint:
          // WindowProc has no case for painting, so this message serves the hooks alone.
          WindowProc(window_, V5_MSG_PAINT, 0, 0);
          break;
      }
    }
  }

  void ShowPerSettings() {
    // Without a usable size nothing is shown or captured; the state alone changes.
    if (width_ <= 0 || height_ <= 0) {
      shown_ = Shown::kMinimised;
      return;
    }
    if (windowed_) {
      shown_ = Shown::kNormal;
      // The flag records that this object hid the cursor, so it is shown again only then, here or
      // in OnLastRelease.
      if (cursorHidden_) {
        plat::WindowShowCursor(true);
        cursorHidden_ = false;
      }
      plat::WindowCapture(false);
      // Only a window opened here is resized; the size of an attached one is left to its host.
      if (created_) plat::WindowResize(width_, height_);
    } else {
      shown_ = Shown::kMaximised;
      if (!cursorHidden_) {
        plat::WindowShowCursor(false);
        cursorHidden_ = true;
      }
      plat::WindowCapture(true);
    }
  }

  // stdin_ must not be null; WindowProc tests it before it calls either of the two converters
  // below.
  void WriteInput(const char* bytes, uint32_t count) { stdin_->Write(bytes, count, nullptr); }

  void KeyToInput(uint32_t key, uint32_t repeat) {
    const char* sequence = nullptr;
    switch (key) {
      case V5_KEY_LEFT:
        // Arrow keys become terminal cursor sequences of four bytes: escape, "[", "1" and a letter
        // for the direction. The loop at the end writes exactly 4 bytes, so a new sequence must
        // have that length.
        sequence = "\x1b[1D";
        break;
      case V5_KEY_UP:
        sequence = "\x1b[1A";
        break;
      case V5_KEY_RIGHT:
        sequence = "\x1b[1C";
        break;
      case V5_KEY_DOWN:
        sequence = "\x1b[1B";
        break;
      case V5_KEY_DELETE:
        // Written once whatever the repeat count, unlike the arrow keys.
        WriteInput("\x10", 1);
        return;
      default:
        return;
    }
    for (uint32_t i = 0; i < repeat; ++i) WriteInput(sequence, 4);
  }

  void CharToInput(uint32_t ch, uint32_t repeat) {
    char bytes[4];
    uint32_t length = 0;
    // Enter arrives as a lone carriage return and is passed on as a CR LF pair. Four bytes are
    // enough for this and for the longest UTF-8 form.
    if (ch == '\r') {
      bytes[0] = '\r';
      bytes[1] = '\n';
      length = 2;
    } else if (!Utf8(ch, bytes, &length)) {
      return;
    }
    for (uint32_t i = 0; i < repeat; ++i) WriteInput(bytes, length);
  }

  bool settingsChanged_ = false;
  // Nothing clears this once it is set, so a quit request lasts for the life of the object.
  bool quit_ = false;
  bool cursorHidden_ = false;
  // Starts true so that Update does not sleep before the first activation event has come in.
  bool active_ = true;
  bool focused_ = false;
  bool inActivate_ = false;
  bool inSetFocus_ = false;
  Shown shown_ = Shown::kMinimised;

  uint32_t progressNesting_ = 0;
  uint32_t progressRange_ = 0;
  uint32_t progressPosition_ = 0;
  char progressText_[V5_WINOS_TEXT_SIZE] = {};

  char className_[V5_WINOS_TEXT_SIZE] = "Vexa5 Class";
  char title_[V5_WINOS_TEXT_SIZE] = "Vexa5 Application";
  // Set by CreateWindow as well as by Attach, so it says that there is a window; created_ says
  // that this object opened it and has to close it.
  bool attached_ = false;
  bool created_ = false;
  void* window_ = nullptr;
  void* instance_ = nullptr;
  void* mutex_ = nullptr;
  int32_t windowed_ = 1;
  int32_t width_ = 0;
  int32_t height_ = 0;
  uintptr_t userValue_ = 0;
  IVxStream* stdin_ = nullptr;
  int32_t altEnter_ = 1;
  int32_t altF11F12_ = 1;
  V5PtrArray hooks_;
  char appFolder_[V5_WINOS_FOLDER_SIZE] = {};
  char logFolder_[V5_WINOS_FOLDER_SIZE] = {};
  bool logOpen_ = false;
  IVxStorage* logStorage_ = nullptr;
  IVxStream* logStream_ = nullptr;
};

V5Result CreateWinOS(IUnknown* outer, IUnknown** out) {
  // The lock is not recursive and DropReference takes it too, so nothing that runs in here may
  // release this object.
  std::lock_guard<std::mutex> hold(g_winOSLock);
  return V5CreateModuleObject(g_winOS, outer, out);
}

// One class under three ids, one name for all of them.
const V5ClassEntry kWinOSClasses[] = {
    {&CLSID_VxWinOS, 0, nullptr, 0, nullptr, CreateWinOS, "Vexa - Windows OS", "Vexa.WinOS.1",
     "Vexa.WinOS", nullptr},
    {&CLSID_VxOS, 0, nullptr, 0, nullptr, CreateWinOS, "Vexa - Windows OS", "Vexa.WinOS.1",
     "Vexa.WinOS", nullptr},
    {&CLSID_VxIdentity, 0, nullptr, 0, nullptr, CreateWinOS, "Vexa - Windows OS", "Vexa.WinOS.1",
     "Vexa.WinOS", nullptr},
};

}  // namespace

// The three ids in the table share one creator, so asking for any of them leads to the same shared
// object.
V5Result V5WinOSGetClassObject(const V5GUID& classId, const V5GUID& iid, void** out) {
  return V5GetClassObjectFromTable(kWinOSClasses, classId, iid, out);
}

V5Result V5RegisterWinOS(IVxCOM* registry) {
  return V5RegisterClassTable(kWinOSClasses, V5WinOSGetClassObject, registry);
}

// Test pieces for the operating-system units: the store module with WinOS, CPUID and the
// three system components registered, and a temporary home (HOME, XDG_CONFIG_HOME and
// XDG_RUNTIME_DIR inside a fresh folder, put back afterwards) so settings and named mutexes
// never touch the real ones.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "platform/window.h"
#include "store_fixture.h"
#include "v5/core/v5cpuid.h"
#include "v5/core/v5osext.h"
#include "v5/core/v5winos.h"

// Sets an environment variable for the life of the object.
class EnvOverride {
 public:
  EnvOverride(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~EnvOverride() {
    if (old_)
      setenv(name_.c_str(), old_->c_str(), 1);
    else
      unsetenv(name_.c_str());
  }
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  std::string name_;
  std::optional<std::string> old_;
};

class V5OSModule : public V5StoreModule {
 protected:
  void SetUp() override {
    V5StoreModule::SetUp();
    ASSERT_FALSE(temp_.path().empty());
    IVxCOM* com = V5GetCOM();
    for (auto* unit : {V5RegisterCPUID, V5RegisterWinOS, V5RegisterWin32Registry,
                       V5RegisterWin32AppManager, V5RegisterWin32OSExt})
      ASSERT_EQ(unit(com), 0);
    plat::WindowClearEvents();
  }
  void TearDown() override {
    plat::WindowClearEvents();
    V5StoreModule::TearDown();
  }

  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  static void WriteFile(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
  }

  TempFolder temp_{"v5"};
  EnvOverride home_{"HOME", temp_.path().c_str()};
  EnvOverride config_{"XDG_CONFIG_HOME", (temp_ / "config").c_str()};
  EnvOverride runtime_{"XDG_RUNTIME_DIR", temp_.path().c_str()};
};

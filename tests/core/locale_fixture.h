// A process locale whose decimal mark is a comma, for tests that numbers read from data do
// not depend on it. Built once per test program with localedef into a temporary folder
// (found through LOCPATH); tests skip when the system cannot build one.
#pragma once
#include <clocale>
#include <cstdlib>
#include <string>

#include "tests/support/tempfolder.h"

inline bool CommaLocaleAvailable() {
  static int state = -1;
  static TempFolder folder;
  if (state < 0) {
    state = 0;
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
      state = 1;
    } else {
      std::string dir = folder.Make("locale") ? folder.path() : std::string();
      std::string cmd = "localedef -i de_DE -f UTF-8 '" + dir + "/de_DE.UTF-8' >/dev/null 2>&1";
      if (!dir.empty() && std::system(cmd.c_str()) == 0) {
        setenv("LOCPATH", dir.c_str(), 1);
        if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) state = 1;
      }
    }
    std::setlocale(LC_NUMERIC, "C");
  }
  return state == 1;
}

// Switches the numeric locale to the comma one for the scope.
class CommaLocale {
 public:
  CommaLocale() { ok_ = CommaLocaleAvailable() && std::setlocale(LC_NUMERIC, "de_DE.UTF-8"); }
  ~CommaLocale() { std::setlocale(LC_NUMERIC, "C"); }
  bool ok() const { return ok_; }

 private:
  bool ok_;
};

// A stack of modules for a test to stand on: opened in order and closed in reverse, with marks
// along the way that act as the unwinding passes them. A fixture owns one and closes it in
// its tear-down; the engine's own stack (tests/support/engine_stack.h) builds on it.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace teststack {

// One module: its open (1 when it opened) and its close.
struct Module {
  std::string name;
  std::function<int()> open;
  std::function<void()> close;
};

class Stack {
 public:
  Stack() = default;
  Stack(const Stack&) = delete;
  Stack& operator=(const Stack&) = delete;
  ~Stack() { Close(); }

  // Opens the module and keeps its close for the unwinding; a failed open is a test failure
  // and leaves nothing to close.
  bool Open(const Module& m) {
    if (m.open() != 1) {
      ADD_FAILURE() << "the " << m.name << " module did not open";
      return false;
    }
    entries_.push_back({m.name, m.close});
    return true;
  }
  bool Open(std::initializer_list<Module> modules) {
    for (const Module& m : modules)
      if (!Open(m)) return false;
    return true;
  }
  bool Open(const std::vector<Module>& modules) {
    for (const Module& m : modules)
      if (!Open(m)) return false;
    return true;
  }
  // Opens and closes again at once, for what grows shared pools or registries for good, so
  // that a heap count taken after it sees only what a test leaves behind. `between` runs with
  // the modules open.
  bool WarmUp(const std::vector<Module>& modules, const std::function<void()>& between = {}) {
    const size_t depth = entries_.size();
    bool ok = Open(modules);
    if (ok && between) between();
    CloseTo(depth);
    return ok;
  }
  bool WarmUp(std::initializer_list<Module> modules, const std::function<void()>& between = {}) {
    return WarmUp(std::vector<Module>(modules), between);
  }
  // Something to do when the unwinding reaches this point.
  void AtClose(std::string name, std::function<void()> f) {
    entries_.push_back({std::move(name), std::move(f)});
  }
  size_t Depth() const { return entries_.size(); }
  // Closes in reverse down to depth entries.
  void CloseTo(size_t depth) {
    while (entries_.size() > depth) {
      Entry e = std::move(entries_.back());
      entries_.pop_back();
      if (e.close) e.close();
    }
  }
  void Close() { CloseTo(0); }
  // Forgets everything without closing it, for a test that closed the stack by hand.
  void Forget() { entries_.clear(); }

 private:
  struct Entry {
    std::string name;
    std::function<void()> close;
  };
  std::vector<Entry> entries_;
};

}  // namespace teststack

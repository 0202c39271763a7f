// VX_ASSERT: an invariant check that the test build keeps. The sanitizer build is
// RelWithDebInfo, where the standard assert is compiled out, so it defines BRX2_CHECKS and
// these checks stop the program with the failed condition and its place. Elsewhere the
// condition is not evaluated (it must have no side effects) but still has to compile.
#pragma once

#if defined(BRX2_CHECKS) && BRX2_CHECKS
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void VxAssertFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: invariant failed: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

#define VX_ASSERT(condition) \
  ((condition) ? static_cast<void>(0) : VxAssertFailed(#condition, __FILE__, __LINE__))
#else
#define VX_ASSERT(condition) static_cast<void>(sizeof(!(condition)))
#endif

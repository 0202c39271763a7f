// A fresh folder under $TMPDIR (else /tmp) for one test's files.
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

// "<tmp>/brx2-<tag>-XXXXXX" made with mkdtemp; empty when no folder could be made.
inline std::string MakeTempFolder(const char* tag) {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/brx2-" + tag + "-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back(0);
  return mkdtemp(buf.data()) ? std::string(buf.data()) : std::string();
}

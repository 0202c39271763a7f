/*
 * Sends each message to up to two independent sinks, an appended file and an in-memory list, with
 * one mutex held through every function here.
 */
#include "platform/log.h"

#include <cstdio>
#include <mutex>

namespace plat {
namespace {

std::mutex g_lock;  // the music library logs from its streaming thread
FILE* g_file = nullptr;
bool g_capturing = false;
std::vector<std::string> g_captured;

}  // namespace

bool LogOpenFile(const std::string& systemPath) {
  std::lock_guard<std::mutex> hold(g_lock);
  // The old file closes first, so a failed open leaves no log file at all.
  if (g_file) std::fclose(g_file);
  g_file = std::fopen(systemPath.c_str(), "a");
  return g_file != nullptr;
}

void LogCloseFile() {
  std::lock_guard<std::mutex> hold(g_lock);
  if (g_file) std::fclose(g_file);
  g_file = nullptr;
}

void LogWrite(const std::string& message) {
  std::lock_guard<std::mutex> hold(g_lock);
  std::string line = message;
  // Only one newline goes: "a\n\n" still leaves a blank line after "a".
  if (!line.empty() && line.back() == '\n') line.pop_back();
  if (g_capturing) g_captured.push_back(line);
  if (g_file) {
    std::fputs(line.c_str(), g_file);
    std::fputc('\n', g_file);
    // Flushing per line keeps earlier lines if the process crashes.
    std::fflush(g_file);
  }
}

void LogCaptureBegin() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_captured.clear();
  g_capturing = true;
}

std::vector<std::string> LogCaptureEnd() {
  std::lock_guard<std::mutex> hold(g_lock);
  g_capturing = false;
  std::vector<std::string> out;
  // The swap also empties the buffer, so a repeated call returns nothing.
  out.swap(g_captured);
  return out;
}

std::vector<std::string> LogCaptured() {
  std::lock_guard<std::mutex> hold(g_lock);
  return g_captured;
}

}  // namespace plat

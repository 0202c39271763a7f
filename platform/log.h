// The engine log: where the error hook's messages go. Lines are appended to a log file when
// one is open, and to a capture buffer while a test captures. One log per process: a line
// written inside a platform library lands in the program's log; any thread may write.
#pragma once
#include <string>
#include <vector>

namespace plat {

// Opens (appends to) a log file at a system path; false when it cannot be opened.
bool LogOpenFile(const std::string& systemPath);
void LogCloseFile();

// Writes one message as one line (a trailing newline is not doubled).
void LogWrite(const std::string& message);

// Starts collecting every message in memory, dropping any collected before.
void LogCaptureBegin();
// Stops collecting and returns what was collected.
std::vector<std::string> LogCaptureEnd();
// A copy of what has been collected so far, without stopping.
std::vector<std::string> LogCaptured();

}  // namespace plat

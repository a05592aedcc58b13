#pragma once
// The process log of a test program in a folder of its own, so that a test
// can read what was logged (or measure how much).
#include <string>

namespace kvtest {

// Registers a global test environment: from the first test on, the process
// logger writes as "app_server" at level into a new temporary folder, which
// goes when the program ends (kept when KV_KEEP_LOG is set). Call it once,
// at namespace scope: const auto* const env = LogIntoTempFolder(LOG_INFO);
const void* LogIntoTempFolder(int level);

// Every log file of the process logger's folder, after a flush.
std::string CapturedLogText();
// Their size in bytes, after a flush.
unsigned long long CapturedLogBytes();

}  // namespace kvtest

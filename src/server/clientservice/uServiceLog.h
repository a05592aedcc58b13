#pragma once
// Level lines of the client service and the server shell.
// SEAM: until the framework logger is in the build these lines go to
// standard error; wired to TLog before the first release.
enum : int { kLogTrace = 0, kLogDebug = 1, kLogInfo = 2, kLogWarn = 3, kLogError = 4, kLogFatal = 5 };

void ServiceLogF(int level, const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));

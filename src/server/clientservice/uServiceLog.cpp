/*
 * Formats messages of warning level and above to standard error, cutting the text at 2047 bytes.
 */
#include "uServiceLog.h"

#include <cstdarg>
#include <cstdio>

void ServiceLogF(int level, const char* tag, const char* format, ...) {
    if (level < kLogWarn) return;
    char buf[2048];
    va_list args;
    va_start(args, format);
    vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    std::fprintf(stderr, "%d %s %s\n", level, tag, buf);
}

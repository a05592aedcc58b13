/*
 * Formats file times for FTP replies, in local time on a 12-hour clock for listing lines and in
 * UTC for the modification text.
 */
#include "uFtpListing.h"

#include <cstdio>

std::string FtpDosListLine(const std::string& name, bool folder, off_t size, std::time_t modified) {
    std::tm t{};
    ::localtime_r(&modified, &t);
    // Hours 0 and 12 both show as 12: 00:05 becomes 12:05AM, and 13:05 becomes 01:05PM.
    const int hour12 = t.tm_hour % 12 == 0 ? 12 : t.tm_hour % 12;
    char head[64];
    std::snprintf(head, sizeof head, "%02d-%02d-%02d  %02d:%02d%s ", t.tm_mon + 1, t.tm_mday, t.tm_year % 100,
                  hour12, t.tm_min, t.tm_hour < 12 ? "AM" : "PM");
    char middle[32];
    // Both forms are 21 characters wide, so names start in the same column.
    if (folder)
        std::snprintf(middle, sizeof middle, "      <DIR>          ");
    else
        std::snprintf(middle, sizeof middle, "%20lld ", static_cast<long long>(size));
    return std::string(head) + middle + name + "\r\n";
}

std::string FtpModifiedText(std::time_t modified) {
    std::tm t{};
    ::gmtime_r(&modified, &t);
    char text[32];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                  t.tm_hour, t.tm_min, t.tm_sec);
    return text;
}

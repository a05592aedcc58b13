// Times of the cloud record points: one point every 0.8 s from the record's start.
#include <cstdio>
#include <ctime>
#include <stdexcept>

#include "uWebExchange.h"

namespace {

std::tm WebReadDateTime(const std::string& text) {
    std::tm t{};
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
    const int n = std::sscanf(text.c_str(), "%4d-%2d-%2d %2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s);
    if (n < 3) throw std::invalid_argument("'" + text + "' is no date-time");
    t.tm_year = y - 1900;
    t.tm_mon = mo - 1;
    t.tm_mday = d;
    t.tm_hour = h;
    t.tm_min = mi;
    t.tm_sec = s;
    return t;
}

}  // namespace

std::string TWebExchange::GetPointOffsetText(int index) {
    return std::to_string(index / 4500) + ":" + std::to_string((index / 75) % 60) + ":" +
           std::to_string((index * 4 / 5) % 60);
}

std::string TWebExchange::GetPointDateTime(const std::string& start, int index) {
    std::tm t = WebReadDateTime(start);
    // Calendar arithmetic without a time zone: the result is the wall-clock text.
    std::time_t base = timegm(&t);
    base += static_cast<std::time_t>((index / 4500) % 24) * 3600 + ((index / 75) % 60) * 60 +
            (static_cast<long long>(index) * 4 / 5) % 60 + static_cast<std::time_t>(index / 108000) * 86400;
    std::tm out{};
    gmtime_r(&base, &out);
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", out.tm_year + 1900, out.tm_mon + 1,
                  out.tm_mday, out.tm_hour, out.tm_min, out.tm_sec);
    return text;
}

long long TWebExchange::CompareDateTime(const std::string& a, const std::string& b) {
    std::tm ta = WebReadDateTime(a), tb = WebReadDateTime(b);
    ta.tm_isdst = -1;  // the calendar decides daylight saving for each
    tb.tm_isdst = -1;
    return static_cast<long long>(std::mktime(&ta)) - static_cast<long long>(std::mktime(&tb));
}

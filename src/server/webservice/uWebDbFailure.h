#pragma once
// A database failure as the web exchange logs it: the code and state only,
// since a server message may quote the values (names, phone numbers).
#include <string>

#include "uDbConnection.h"

inline std::string WebDbFailure(const TDbStatus& st) {
    return "database error " + std::to_string(st.Code()) + " (" + st.Error().SqlState + ")";
}

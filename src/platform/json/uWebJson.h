#pragma once
// Reading the web service's answers: a member counts as present when it
// exists, is not null and has the type that is read; one of another type
// counts as absent, so a strange answer never throws.
#include <json/json.h>

#include <cstdint>
#include <string>

inline bool WebJsonParse(const std::string& text, Json::Value& root) {
    if (text.empty()) return false;
    Json::Reader reader;  // comments allowed, as the service's own reader does
    return reader.parse(text, root, false);
}

inline bool WebJsonText(const Json::Value& object, const char* name, std::string& out) {
    if (!object.isObject()) return false;
    const Json::Value& v = object[name];
    if (!v.isString()) return false;
    out = v.asString();
    return true;
}

inline bool WebJsonInteger(const Json::Value& object, const char* name, std::int64_t& out) {
    if (!object.isObject()) return false;
    const Json::Value& v = object[name];
    if (!v.isIntegral()) return false;
    out = v.isInt64() ? v.asInt64() : static_cast<std::int64_t>(v.asUInt64());
    return true;
}

inline bool WebJsonHas(const Json::Value& object, const char* name) {
    return object.isObject() && object.isMember(name) && !object[name].isNull();
}

// JSON for the DevTools protocol, read defensively: the browser's data is never trusted to have
// the shape the protocol promises.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace browser {

using Json = nlohmann::json;

// A parsed message, or a discarded value when the text is not JSON.
inline Json ParseJson(const std::string& text) { return Json::parse(text, nullptr, false); }

// Compact text; invalid UTF-8 in strings is replaced rather than thrown about.
inline std::string DumpJson(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

// The member `key` of an object, or null when `value` is not an object or lacks it.
inline const Json* Member(const Json* value, const char* key) {
    if (!value || !value->is_object()) return nullptr;
    auto found = value->find(key);
    return found == value->end() ? nullptr : &*found;
}

inline std::string StringOf(const Json* value) {
    return value && value->is_string() ? value->get_ref<const std::string&>() : std::string();
}

inline std::int64_t IntegerOf(const Json* value, std::int64_t otherwise = 0) {
    return value && value->is_number_integer() ? value->get<std::int64_t>() : otherwise;
}

inline double NumberOf(const Json* value, double otherwise = 0) {
    return value && value->is_number() ? value->get<double>() : otherwise;
}

}  // namespace browser

// JSON for the DevTools protocol, read defensively: the browser's data is never trusted to have
// the shape the protocol promises.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace browser {

using Json = nlohmann::json;

// Deeper nesting is refused, as the binary reader refuses it (message.cpp): copying, comparing or
// writing out a value goes down the stack a level at a time, and no thread's stack holds a value
// nested a million levels deep.
constexpr int kMaxJsonDepth = 256;

// A parsed message, or a discarded value when the text is not JSON or nests too deep.
template <typename Iterator>
Json ParseJson(Iterator begin, Iterator end) {
    bool tooDeep = false;
    Json value = Json::parse(
        begin, end,
        [&tooDeep](int depth, Json::parse_event_t, Json&) {
            tooDeep = tooDeep || depth > kMaxJsonDepth;
            return !tooDeep;
        },
        false);
    return tooDeep ? Json(Json::value_t::discarded) : value;
}

inline Json ParseJson(const std::string& text) { return ParseJson(text.begin(), text.end()); }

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

inline bool BoolOf(const Json* value) { return value && value->is_boolean() && value->get<bool>(); }

inline std::int64_t IntegerOf(const Json* value, std::int64_t otherwise = 0) {
    return value && value->is_number_integer() ? value->get<std::int64_t>() : otherwise;
}

inline double NumberOf(const Json* value, double otherwise = 0) {
    return value && value->is_number() ? value->get<double>() : otherwise;
}

}  // namespace browser

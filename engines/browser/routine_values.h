// What the protocol's values become for the host's routines, shared by the page's parts.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>

#include "engine/wke.h"
#include "engines/browser/json.h"
#include "engines/common/utf.h"

namespace browser {

// The engine string a routine reads, of text the caller keeps alive for the call.
inline wkeString AsString(std::wstring& text) { return reinterpret_cast<wkeString>(&text); }

inline std::wstring Wide(const Json* value) { return engines::Utf8ToUtf16(StringOf(value)); }

// Removes what the map holds under the key and gives it back.
template <typename Key, typename Value>
std::optional<Value> Take(std::map<Key, Value>& map, const Key& key) {
    auto found = map.find(key);
    if (found == map.end()) return std::nullopt;
    Value value = std::move(found->second);
    map.erase(found);
    return value;
}

}  // namespace browser

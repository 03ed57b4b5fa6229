// libFuzzer target for the readers of the browser's text (JSON) messages: the message reader and
// browser::ParseJson agree, a value read nests no deeper than the readers allow, what the engine
// writes of a value (its trace, its commands) reads back as the same value, and a string read as
// base64 decodes to what encodes and decodes again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engines/browser/base64.h"
#include "engines/browser/message.h"

namespace {

// Enough strings of one message to reach every corner of the base64 reader.
constexpr std::size_t kStringsDecoded = 16;

// Levels of arrays and objects: an empty one is one level.
int Depth(const browser::Json& value) {
    int deepest = 0;
    if (value.is_structured())
        for (const auto& item : value) deepest = std::max(deepest, Depth(item));
    return value.is_structured() ? deepest + 1 : 0;
}

void CollectStrings(const browser::Json& value, std::vector<const browser::Json*>& strings) {
    if (strings.size() == kStringsDecoded) return;
    if (value.is_string()) strings.push_back(&value);
    if (value.is_structured())
        for (const auto& item : value) CollectStrings(item, strings);
}

void CheckBase64(browser::Message& message, const browser::Json& field) {
    const std::string& text = field.get_ref<const std::string&>();
    const browser::Bytes bytes = message.BytesOf(&field);
    std::vector<std::uint8_t> decoded;
    const bool valid = browser::DecodeBase64(text, decoded);
    if (std::vector<std::uint8_t>(bytes.begin(), bytes.end()) != (valid ? decoded : std::vector<std::uint8_t>()))
        std::abort();
    if (!valid) return;
    std::size_t padding = 0;
    while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    if (padding > 2 || decoded.size() != text.size() / 4 * 3 - padding) std::abort();
    std::vector<std::uint8_t> again;
    if (!browser::DecodeBase64(browser::EncodeBase64(decoded.data(), decoded.size()), again) || again != decoded)
        std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t length) {
    const std::string text(reinterpret_cast<const char*>(bytes), length);
    const browser::Json parsed = browser::ParseJson(text);
    browser::Message message;
    const bool read = message.ParseJson(std::vector<std::uint8_t>(bytes, bytes + length));
    if (read != parsed.is_object() || (read && message.value() != parsed)) std::abort();
    if (parsed.is_discarded()) return 0;
    // Nothing inside the innermost level may be deeper than the limit.
    if (Depth(parsed) > browser::kMaxJsonDepth + 1) std::abort();
    const browser::Json again = browser::ParseJson(browser::DumpJson(parsed));
    if (again != parsed) std::abort();
    if (!read) return 0;
    std::vector<const browser::Json*> strings;
    CollectStrings(message.value(), strings);
    for (const browser::Json* field : strings) CheckBase64(message, *field);
    return 0;
}

// libFuzzer target for the reader of the browser's binary (CBOR) messages: whatever the bytes, a
// message read is an object, each binary field's bytes lie inside the message, and what the
// engine's writer makes of the value reads back as the same value.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "engines/browser/message.h"

namespace {

// Deeper values are not written back: each object the writer makes is two levels to the reader
// (the envelope and its map), past the reader's limit for what was a plain map.
constexpr int kRewrittenDepth = 100;
// The writer sends integers beyond 32 bits as doubles: exact below 2^53.
constexpr std::int64_t kExactInteger = std::int64_t{1} << 53;

struct Shape {
    std::vector<const browser::Json*> binaries;
    bool inexact = false;  // an integer a double does not hold
};

// How deep the value goes; collects what a rewrite cannot keep as it was.
int Walk(const browser::Json& value, Shape& shape) {
    if (value.is_binary()) shape.binaries.push_back(&value);
    if (value.is_number_unsigned()) shape.inexact = true;
    if (value.is_number_integer() &&
        (value.get<std::int64_t>() >= kExactInteger || value.get<std::int64_t>() <= -kExactInteger))
        shape.inexact = true;
    if (!value.is_structured()) return 0;
    int deepest = 0;
    for (const auto& item : value) {
        const int depth = Walk(item, shape);
        if (depth > deepest) deepest = depth;
    }
    return deepest + 1;
}

bool Inside(browser::Bytes part, const std::vector<std::uint8_t>& whole) {
    const std::less_equal<const std::uint8_t*> notAfter;
    return part.empty() ||
           (notAfter(whole.data(), part.data()) && notAfter(part.data() + part.size(), whole.data() + whole.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t length) {
    browser::Message message;
    if (!message.ParseCbor(std::vector<std::uint8_t>(bytes, bytes + length))) {
        if (!message.value().is_null()) std::abort();
        return 0;
    }
    if (!message.value().is_object()) std::abort();
    Shape shape;
    const int depth = Walk(message.value(), shape);
    std::vector<browser::Bytes> blobs;
    for (const browser::Json* binary : shape.binaries) blobs.push_back(message.BytesOf(binary));
    // Moving the buffer out keeps its bytes where they were.
    const std::vector<std::uint8_t> buffer = message.TakeBuffer();
    for (const browser::Bytes blob : blobs)
        if (!Inside(blob, buffer)) std::abort();
    if (depth > kRewrittenDepth) return 0;
    const std::string written = browser::EncodeCbor(message.value());
    browser::Message again;
    if (!again.ParseCbor(std::vector<std::uint8_t>(written.begin(), written.end()))) std::abort();
    // A binary field comes back as a placeholder numbered in the written order, not the read one.
    if (shape.binaries.empty() && !shape.inexact &&
        browser::DumpJson(again.value()) != browser::DumpJson(message.value()))
        std::abort();
    return 0;
}

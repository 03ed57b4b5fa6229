// One message of the DevTools protocol as it came from the browser: its bytes, kept as they
// arrived, and its value. Binary fields (a frame's PNG) are not copied out of the bytes: the value
// holds a placeholder that `Bytes` resolves.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engines/browser/json.h"

namespace browser {

using Bytes = std::span<const std::uint8_t>;

class Message {
public:
    // Reads the binary (CBOR) form; false, with an empty value, for anything malformed.
    bool ParseCbor(std::vector<std::uint8_t> bytes);
    // Reads the text (JSON) form; false for anything that is not JSON.
    bool ParseJson(std::vector<std::uint8_t> bytes);

    const Json& value() const { return value_; }
    // A binary field's bytes, valid while the message lives: the bytes themselves in the binary
    // form, decoded from base64 in the text form. Empty for anything else, or bad base64.
    Bytes BytesOf(const Json* field);
    // The buffer, for the reader to fill again.
    std::vector<std::uint8_t> TakeBuffer() { return std::move(buffer_); }

private:
    std::vector<std::uint8_t> buffer_;
    std::vector<Bytes> blobs_;  // the byte strings of the binary form, by placeholder index
    std::vector<std::uint8_t> decoded_;
    Json value_;
};

// The binary form of a command, as the browser takes it: every object an envelope (tag 24 around
// a byte string) holding an indefinite-length map, arrays of indefinite length, integers beyond
// 32 bits as doubles.
std::string EncodeCbor(const Json& value);

}  // namespace browser

/*
 * Converts between bytes and standard Base64, with its '+' '/' alphabet and '=' padding. Decoding
 * maps each character through a 256-entry table built once and packs four 6-bit values into three
 * bytes. Encoding does the reverse and pads a final group of one or two bytes.
 */
#include "engines/browser/base64.h"

#include <array>
#include <cstdint>

namespace browser {
namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

}  // namespace

// Base64 by table: CryptStringToBinaryA took about a third of a frame's decoding under Wine
// (about 6 ms for a 340 KB frame, where this takes well under one). Anything but the alphabet
// and its padding makes the frame invalid.
bool DecodeBase64(const std::string& text, std::vector<std::uint8_t>& bytes) {
    static const auto kValues = [] {
        // Every byte outside the alphabet maps to -1, '=' included, so padding is accepted only
        // where it is counted at the end.
        std::array<signed char, 256> values{};
        values.fill(-1);
        for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
        return values;
    }();
    std::size_t length = text.size();
    // An empty text passes: there is no padding, nothing is decoded, and the result is true.
    if (length % 4 != 0) return false;
    std::size_t padding = 0;
    while (padding < 2 && length > padding && text[length - 1 - padding] == '=') ++padding;
    // Sized for whole groups, then trimmed to what was written.
    bytes.resize(length / 4 * 3);
    std::uint8_t* out = bytes.data();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < length - padding; ++i) {
        const int value = kValues[in[i]];
        if (value < 0) return false;
        // Only the low 24 bits are used; older bits shift out of the 32-bit word.
        bits = bits << 6 | static_cast<std::uint32_t>(value);
        if (i % 4 == 3) {
            *out++ = static_cast<std::uint8_t>(bits >> 16);
            *out++ = static_cast<std::uint8_t>(bits >> 8);
            *out++ = static_cast<std::uint8_t>(bits);
        }
    }
    // One '=' leaves 18 bits for two bytes: "TWE=" gives 19, 22 and 4, whose bits >> 10 and >> 2
    // are 'M' and 'a'.
    if (padding == 1) {
        *out++ = static_cast<std::uint8_t>(bits >> 10);
        *out++ = static_cast<std::uint8_t>(bits >> 2);
    } else if (padding == 2) {
        *out++ = static_cast<std::uint8_t>(bits >> 4);
    }
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return true;
}

std::string EncodeBase64(const void* data, std::size_t length) {
    const auto* in = static_cast<const unsigned char*>(data);
    std::string text;
    text.reserve((length + 2) / 3 * 4);
    for (std::size_t i = 0; i < length; i += 3) {
        const std::size_t left = length - i;
        const std::uint32_t bits = std::uint32_t{in[i]} << 16 | (left > 1 ? std::uint32_t{in[i + 1]} << 8 : 0) |
                                   (left > 2 ? std::uint32_t{in[i + 2]} : 0);
        text += kAlphabet[bits >> 18 & 63];
        text += kAlphabet[bits >> 12 & 63];
        // With one byte left, "M" (0x4D) gives 'T', 'Q' and two '='.
        text += left > 1 ? kAlphabet[bits >> 6 & 63] : '=';
        text += left > 2 ? kAlphabet[bits & 63] : '=';
    }
    return text;
}

}  // namespace browser

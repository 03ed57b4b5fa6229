// libFuzzer target for the framing of the browser's link: the transport reads a stream of bytes
// (the input past its first byte), handed out in reads of sizes the first byte sets, in the form
// the first byte picks. What it reads must be what a plain reading of the whole stream finds:
// the same messages, byte for byte, the same drops and end, however the reads split it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engines/browser/transport.h"

namespace {

using browser::Transport;

// The browser's side of the link: the fuzzer's bytes, a few at a time.
class FuzzStream : public browser::Stream {
public:
    FuzzStream(const std::uint8_t* bytes, std::size_t length, std::size_t step)
        : bytes_(bytes), length_(length), step_(step) {}
    std::size_t Read(void* buffer, std::size_t size) override {
        const std::size_t count = std::min({size, length_ - at_, step_ ? step_ : length_});
        std::memcpy(buffer, bytes_ + at_, count);
        at_ += count;
        step_ = step_ ? step_ % 7 + 1 : 0;  // varied sizes from one read to the next
        return count;
    }
    bool Write(const void*, std::size_t) override { return true; }
    void Shutdown() override {}

private:
    const std::uint8_t* bytes_;
    std::size_t length_;
    std::size_t at_ = 0;
    std::size_t step_;
};

// A message's bytes, or the end the stream comes to.
struct Expected {
    Transport::Received received;  // Message for each message, whether it parses or not
    std::vector<std::uint8_t> bytes;
};

// The text form: messages end with a NUL; what follows the last one is cut off by the end.
std::vector<Expected> ReadJson(const std::uint8_t* bytes, std::size_t length) {
    std::vector<Expected> expected;
    const std::uint8_t* end = bytes + length;
    for (const std::uint8_t* at = bytes; at < end;) {
        const auto* nul = static_cast<const std::uint8_t*>(std::memchr(at, 0, static_cast<std::size_t>(end - at)));
        if (!nul) break;
        expected.push_back({Transport::Received::Message, {at, nul}});
        at = nul + 1;
    }
    expected.push_back({Transport::Received::Ended, {}});
    return expected;
}

// The binary form: envelopes one after another, each a head (tag 24, a byte string with a 4-byte
// length) and its content; text where an envelope should start is the other form.
std::vector<Expected> ReadCbor(const std::uint8_t* bytes, std::size_t length) {
    constexpr std::uint8_t kHead[] = {0xd8, 0x18, 0x5a};
    constexpr std::size_t kHeadBytes = sizeof kHead + 4;
    std::vector<Expected> expected;
    std::size_t at = 0;
    for (;;) {
        if (at < length && bytes[at] == '{') {
            expected.push_back({Transport::Received::OtherWire, {}});
            return expected;
        }
        if (length - at < kHeadBytes || std::memcmp(bytes + at, kHead, sizeof kHead) != 0) break;
        const std::size_t size = std::size_t{bytes[at + 3]} << 24 | std::size_t{bytes[at + 4]} << 16 |
                                 std::size_t{bytes[at + 5]} << 8 | bytes[at + 6];
        if (length - at - kHeadBytes < size) break;
        expected.push_back({Transport::Received::Message, {bytes + at, bytes + at + kHeadBytes + size}});
        at += kHeadBytes + size;
    }
    expected.push_back({Transport::Received::Ended, {}});
    return expected;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t length) {
    if (length == 0) return 0;
    const browser::Wire wire = bytes[0] & 1 ? browser::Wire::Json : browser::Wire::Cbor;
    const std::size_t step = bytes[0] >> 1;
    const std::vector<Expected> expected =
        wire == browser::Wire::Json ? ReadJson(bytes + 1, length - 1) : ReadCbor(bytes + 1, length - 1);
    Transport transport(std::make_unique<FuzzStream>(bytes + 1, length - 1, step), wire);
    browser::Message message;
    for (const Expected& next : expected) {
        const Transport::Received received = transport.Receive(message);
        if (next.received != Transport::Received::Message) {
            if (received != next.received) std::abort();
            continue;
        }
        // A message read is exactly its bytes; one dropped is too large or does not parse.
        if (received == Transport::Received::Message) {
            if (message.TakeBuffer() != next.bytes) std::abort();
            continue;
        }
        browser::Message alone;
        const bool parses = wire == browser::Wire::Json ? alone.ParseJson(next.bytes) : alone.ParseCbor(next.bytes);
        if (received != Transport::Received::Dropped || (next.bytes.size() <= Transport::kMaxMessageBytes && parses))
            std::abort();
    }
    return 0;
}

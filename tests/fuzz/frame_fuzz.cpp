// A fuzz harness of the tests' own for the screencast frames' path, which is WIC's and so runs
// under Wine rather than under libFuzzer: PNG seeds, mutated by a fixed-seed generator (bytes and
// numbers, the header's fields, then the chunks' checksums made right again most of the time, so
// that the decoder reads past them), through FrameDecoder::Decode, ChangedRect and CopyPremultiplied.
// Usage: frame_fuzz.exe <seed directory> <inputs>. Fails on a frame outside its bounds, pixels
// other than WIC's own decode of the same input, a frame decoded from its seed's frame that differs
// from the same decoded whole, a changed rectangle that is not the changed pixels' bounds, a
// premultiplied colour above its alpha, a seed that does not decode, or no mutated input decoding.
#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/handles.h"
#include "engines/browser/frame_decoder.h"
#include "tests/wic_pixels.h"

namespace {

using Png = std::vector<std::uint8_t>;

// xorshift64*: the same inputs on every run.
class Random {
public:
    std::uint64_t Next() {
        state_ ^= state_ >> 12;
        state_ ^= state_ << 25;
        state_ ^= state_ >> 27;
        return state_ * 0x2545f4914f6cdd1dULL;
    }
    std::size_t Below(std::size_t bound) { return bound ? static_cast<std::size_t>(Next() % bound) : 0; }

private:
    std::uint64_t state_ = 0x9e3779b97f4a7c15ULL;
};

std::uint32_t Crc32(const std::uint8_t* bytes, std::size_t length) {
    std::uint32_t crc = 0xffffffff;
    for (std::size_t i = 0; i < length; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit) crc = crc >> 1 ^ (0xedb88320 & (0 - (crc & 1)));
    }
    return ~crc;
}

std::uint32_t BigEndian(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

void PutBigEndian(std::uint8_t* bytes, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// Each chunk: its length, type, data and the CRC of type and data.
void FixChecksums(Png& png) {
    constexpr std::size_t kSignatureBytes = 8;
    for (std::size_t at = kSignatureBytes; at + 12 <= png.size();) {
        const std::uint32_t length = BigEndian(&png[at]);
        if (length > png.size() - at - 12) return;
        PutBigEndian(&png[at + 8 + length], Crc32(&png[at + 4], length + 4));
        at += 12 + length;
    }
}

// The header chunk's fields, which choose the decoder's paths: size, bit depth, colour type,
// interlacing.
void MutateHeader(Png& png, Random& random) {
    constexpr std::size_t kWidthAt = 16, kHeightAt = 20, kDepthAt = 24, kColourAt = 25, kInterlaceAt = 28;
    static constexpr std::uint32_t kSizes[] = {0, 1, 2, 3, 7, 8, 9, 31, 33, 64, 65, 4096, 0x7fffffff, 0xffffffff};
    static constexpr std::uint8_t kDepths[] = {1, 2, 4, 8, 16, 3};
    static constexpr std::uint8_t kColours[] = {0, 2, 3, 4, 6, 1};
    if (png.size() <= kInterlaceAt) return;
    switch (random.Below(5)) {
        case 0: PutBigEndian(&png[kWidthAt], kSizes[random.Below(std::size(kSizes))]); break;
        case 1: PutBigEndian(&png[kHeightAt], kSizes[random.Below(std::size(kSizes))]); break;
        case 2: png[kDepthAt] = kDepths[random.Below(std::size(kDepths))]; break;
        case 3: png[kColourAt] = kColours[random.Below(std::size(kColours))]; break;
        default: png[kInterlaceAt] ^= 1; break;
    }
}

Png Mutate(const Png& seed, Random& random) {
    static constexpr std::uint32_t kNumbers[] = {0,     1,      2,       0x7f,       0x80,       0xff,
                                                 0x100, 0xffff, 0x10000, 0x7fffffff, 0x80000000, 0xffffffff};
    Png png = seed;
    for (std::size_t count = 1 + random.Below(4); count > 0 && !png.empty(); --count) {
        const std::size_t at = random.Below(png.size());
        switch (random.Below(8)) {
            case 0: png[at] ^= static_cast<std::uint8_t>(1u << random.Below(8)); break;
            case 1: png[at] = static_cast<std::uint8_t>(random.Next()); break;
            case 2:
                if (at + 4 <= png.size()) PutBigEndian(&png[at], kNumbers[random.Below(std::size(kNumbers))]);
                break;
            case 3: png.resize(at); break;
            case 4: {
                const std::size_t length = random.Below(png.size() - at) + 1;
                const Png part(png.begin() + static_cast<std::ptrdiff_t>(at),
                               png.begin() + static_cast<std::ptrdiff_t>(at + length));
                png.insert(png.begin() + static_cast<std::ptrdiff_t>(random.Below(png.size())), part.begin(),
                           part.end());
                break;
            }
            case 5: png.erase(png.begin() + static_cast<std::ptrdiff_t>(at)); break;
            default: MutateHeader(png, random); break;
        }
    }
    if (random.Below(4) != 0) FixChecksums(png);
    return png;
}

bool Fail(const char* what, std::size_t input) {
    std::printf("input %zu: %s\n", input, what);
    return false;
}

// The frame and what the view makes of it against a frame with some pixels changed.
bool CheckFrame(const browser::Frame& frame, int maxWidth, int maxHeight, Random& random, std::size_t input) {
    if (frame.width <= 0 || frame.height <= 0 || frame.width > maxWidth || frame.height > maxHeight ||
        frame.pixels.size() != static_cast<std::size_t>(frame.width) * frame.height)
        return Fail("frame outside its bounds", input);
    browser::Frame changed = frame;
    for (std::size_t count = random.Below(4); count > 0; --count)
        changed.pixels[random.Below(changed.pixels.size())] ^= static_cast<std::uint32_t>(random.Next() | 1);
    RECT expected{frame.width, frame.height, 0, 0};
    for (int y = 0; y < frame.height; ++y)
        for (int x = 0; x < frame.width; ++x) {
            const std::size_t i = static_cast<std::size_t>(y) * frame.width + x;
            if (frame.pixels[i] == changed.pixels[i]) continue;
            expected = {std::min<LONG>(expected.left, x), std::min<LONG>(expected.top, y),
                        std::max<LONG>(expected.right, x + 1), std::max<LONG>(expected.bottom, y + 1)};
        }
    if (expected.right == 0) expected = RECT{};
    const RECT rect = browser::ChangedRect(frame, changed);
    if (rect.left != expected.left || rect.top != expected.top || rect.right != expected.right ||
        rect.bottom != expected.bottom)
        return Fail("changed rectangle is not the changed pixels' bounds", input);
    std::vector<std::uint32_t> premultiplied(frame.pixels.size());
    browser::CopyPremultiplied(frame.pixels.data(), premultiplied.data(), premultiplied.size());
    for (std::size_t i = 0; i < premultiplied.size(); ++i) {
        const std::uint32_t pixel = premultiplied[i];
        const std::uint32_t alpha = pixel >> 24;
        if (alpha != frame.pixels[i] >> 24 || (pixel >> 16 & 0xff) > alpha || (pixel >> 8 & 0xff) > alpha ||
            (pixel & 0xff) > alpha || (alpha == 0xff && pixel != frame.pixels[i]))
            return Fail("premultiplied pixel out of its alpha", input);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::vector<Png> seeds;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1])) {
        std::ifstream file(entry.path(), std::ios::binary);
        seeds.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
    const std::size_t inputs = std::strtoul(argv[2], nullptr, 10);
    if (seeds.empty() || inputs == 0 || FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) return 2;
    bool passed = true;
    {
        browser::FrameDecoder decoder;
        browser::Frame frame;
        Random random;
        constexpr int kLargest = 4096;
        for (std::size_t i = 0; i < seeds.size(); ++i)
            if (!decoder.Decode(seeds[i], kLargest, kLargest, frame)) passed = Fail("a seed does not decode", i);
        ComPtr<IWICImagingFactory> factory;
        if (FAILED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                    reinterpret_cast<void**>(factory.out()))))
            return 2;
        browser::Frame base, next;
        std::size_t decoded = 0, comparedWithWic = 0, fromSeed = 0;
        for (std::size_t input = 0; passed && input < inputs; ++input) {
            const Png& seed = seeds[random.Below(seeds.size())];
            const Png png = Mutate(seed, random);
            // Now and then a bound of nothing or less, which must refuse the frame.
            const int maxWidth = static_cast<int>(random.Below(80)) - 4;
            const int maxHeight = static_cast<int>(random.Below(80)) - 4;
            if (!decoder.Decode(png, maxWidth, maxHeight, frame)) continue;
            ++decoded;
            passed = CheckFrame(frame, maxWidth, maxHeight, random, input);
            const std::vector<std::uint32_t> wic = WicPixels(factory.get(), png, frame.width, frame.height);
            if (passed && !wic.empty()) {
                ++comparedWithWic;
                if (wic != frame.pixels) passed = Fail("pixels other than WIC's", input);
            }
            if (passed && decoder.Decode(seed, maxWidth, maxHeight, base) &&
                decoder.Decode(png, maxWidth, maxHeight, next, &base)) {
                fromSeed += next.basis != 0;
                if (next.pixels != frame.pixels) passed = Fail("decoded from its seed's frame, other pixels", input);
            }
        }
        std::printf("frame_fuzz: %zu inputs, %zu decoded, %zu compared with WIC, %zu decoded from the seed's frame\n",
                    inputs, decoded, comparedWithWic, fromSeed);
        if (passed && decoded == 0) passed = Fail("no input decoded", inputs);
    }
    CoUninitialize();
    return passed ? 0 : 1;
}

// The frame decoder against WIC: PNGs written here with each of the row filters, in RGB and RGBA,
// decoded whole and from the frame before, must give WIC's pixels, and the rows marked changed
// must hold every changed pixel.
#include <windows.h>
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <objbase.h>
#include <wincodec.h>

#include <cstdlib>
#include <vector>

#include "engines/browser/frame_decoder.h"
#include "tests/wic_pixels.h"

namespace browser {
namespace {

using Pixels = std::vector<std::uint32_t>;
using Png = std::vector<std::uint8_t>;

// kNone to kPaeth equal the PNG filter type bytes 0 to 4; kMixed is no PNG filter and serves as
// the modulus that cycles rows through those five.
enum Filter : std::uint8_t { kNone, kSub, kUp, kAverage, kPaeth, kMixed };

// Row filters as an encoder applies them; kMixed gives each row another.
class PngWriter {
public:
    PngWriter(int width, int height, int channels, Filter filter)
        : width_(width), height_(height), channels_(channels), filter_(filter) {}

    // Pixels are 0xAARRGGBB: shifts by 16, 8 and 0 give red, green and blue in PNG byte order, and
    // alpha, at 24, is appended only for four channels.
    Png Write(const Pixels& pixels) const {
        const std::size_t rowBytes = static_cast<std::size_t>(width_) * channels_;
        std::vector<std::uint8_t> raw, filtered;
        for (std::uint32_t pixel : pixels) {
            raw.insert(raw.end(), {static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 8),
                                   static_cast<std::uint8_t>(pixel)});
            if (channels_ == 4) raw.push_back(static_cast<std::uint8_t>(pixel >> 24));
        }
        for (int y = 0; y < height_; ++y) {
            // With kMixed row y gets y % 5: rows 0 to 4 take None, Sub, Up, Average, Paeth, and
            // row 5 starts again at None.
            const std::uint8_t filter =
                filter_ == kMixed ? static_cast<std::uint8_t>(y % kMixed) : std::uint8_t{filter_};
            filtered.push_back(filter);
            const std::uint8_t* row = &raw[y * rowBytes];
            // On the first row there is no row above, so `up` and `upLeft` count as 0, as PNG
            // defines.
            const std::uint8_t* above = y > 0 ? row - rowBytes : nullptr;
            for (std::size_t i = 0; i < rowBytes; ++i) {
                // `left` is the same channel's byte one pixel back; the first pixel's bytes have 0
                // there.
                const int left = i >= static_cast<std::size_t>(channels_) ? row[i - channels_] : 0;
                const int up = above ? above[i] : 0;
                const int upLeft = above && i >= static_cast<std::size_t>(channels_) ? above[i - channels_] : 0;
                // The subtraction wraps modulo 256 through the cast; a decoder adds the prediction
                // back modulo 256.
                filtered.push_back(static_cast<std::uint8_t>(row[i] - Predicted(filter, left, up, upLeft)));
            }
        }
        Png png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
        std::vector<std::uint8_t> header;
        PutBigEndian(header, static_cast<std::uint32_t>(width_));
        PutBigEndian(header, static_cast<std::uint32_t>(height_));
        // Bit depth 8, colour type 6 (RGBA) or 2 (RGB), then compression, filter and interlace
        // method 0.
        header.insert(header.end(), {8, static_cast<std::uint8_t>(channels_ == 4 ? 6 : 2), 0, 0, 0});
        AddChunk(png, "IHDR", header);
        libdeflate_compressor* compressor = libdeflate_alloc_compressor(1);
        std::vector<std::uint8_t> data(libdeflate_zlib_compress_bound(compressor, filtered.size()));
        // The buffer is sized to the compressor's worst case, then cut to the byte count it
        // reports.
        data.resize(libdeflate_zlib_compress(compressor, filtered.data(), filtered.size(), data.data(), data.size()));
        libdeflate_free_compressor(compressor);
        // In two chunks, as the browser splits its data.
        const std::size_t half = data.size() / 2;
        // With an odd size the second IDAT gets the extra byte.
        AddChunk(png, "IDAT", {data.begin(), data.begin() + static_cast<std::ptrdiff_t>(half)});
        AddChunk(png, "IDAT", {data.begin() + static_cast<std::ptrdiff_t>(half), data.end()});
        AddChunk(png, "IEND", {});
        return png;
    }

private:
    // Average floors the sum's half. Paeth picks the neighbour nearest left + up - upLeft,
    // preferring left, then up, on ties: left 10, up 20, upLeft 15 give an estimate of 15 and
    // distances 5, 5, 0, so upLeft.
    static int Predicted(std::uint8_t filter, int left, int up, int upLeft) {
        switch (filter) {
            case kSub: return left;
            case kUp: return up;
            case kAverage: return (left + up) / 2;
            case kPaeth: {
                const int estimate = left + up - upLeft;
                const int toLeft = std::abs(estimate - left), toUp = std::abs(estimate - up),
                          toUpLeft = std::abs(estimate - upLeft);
                return toLeft <= toUp && toLeft <= toUpLeft ? left : toUp <= toUpLeft ? up : upLeft;
            }
            // kNone, and any other value, predicts 0, leaving the byte as it is.
            default: return 0;
        }
    }
    static void PutBigEndian(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
    }
    // The length counts the body alone; the CRC covers the type and the body but not the length.
    static void AddChunk(Png& png, const char* type, const std::vector<std::uint8_t>& body) {
        PutBigEndian(png, static_cast<std::uint32_t>(body.size()));
        std::vector<std::uint8_t> checked(type, type + 4);
        checked.insert(checked.end(), body.begin(), body.end());
        png.insert(png.end(), checked.begin(), checked.end());
        PutBigEndian(png, libdeflate_crc32(0, checked.data(), checked.size()));
    }

    int width_, height_, channels_;
    Filter filter_;
};

// Straight BGRA as WIC decodes it, cut to the given size.
Pixels WicPixels(const Png& png, int width, int height) {
    ComPtr<IWICImagingFactory> factory;
    CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                     reinterpret_cast<void**>(factory.out()));
    // The `::` reaches the helper of that name outside the namespace instead of recursing into
    // this wrapper.
    return ::WicPixels(factory.get(), png, width, height);
}

// A picture with every byte value in every channel, partly clear, partly opaque.
Pixels Picture(int width, int height, int seed) {
    Pixels pixels(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Alpha is 0 where (x + y) % 5 == 0, otherwise 255 where (x * 7 + y * 3) % 3 == 0,
            // otherwise (x * 13 + y) & 0xff: pixel (0, 0) is clear, (1, 0) gets 13. The seed
            // shifts red and green so that seeds give distinct pictures.
            const std::uint32_t alpha = (x + y) % 5 == 0 ? 0 : (x * 7 + y * 3) % 3 == 0 ? 255 : (x * 13 + y) & 0xff;
            pixels[y * width + x] = alpha << 24 | ((x * 31 + y * 17 + seed) & 0xff) << 16 |
                                    ((x * y + seed * 7) & 0xff) << 8 | ((x ^ y * 5) & 0xff);
        }
    return pixels;
}

// The same picture with the rectangle's pixels changed.
Pixels Changed(Pixels pixels, int width, RECT change) {
    // Right and bottom are exclusive, so an empty RECT changes nothing. Every byte of the XOR
    // constant is nonzero, so each changed pixel differs from before in all four channels, alpha
    // included.
    for (int y = change.top; y < change.bottom; ++y)
        for (int x = change.left; x < change.right; ++x) pixels[y * width + x] ^= 0x5a3c1e0f;
    return pixels;
}

class FrameDecoderTest : public testing::Test {
protected:
    // WIC's factory comes from CoCreateInstance, which needs COM set up on the thread.
    void SetUp() override { CoInitializeEx(nullptr, COINIT_MULTITHREADED); }
    void TearDown() override { CoUninitialize(); }
};

// A row is 111 bytes in RGB and 148 in RGBA.
constexpr int kWidth = 37, kHeight = 23;
// kMixed puts every filter into a single image, each row against a row filtered another way.
constexpr Filter kFilters[] = {kNone, kSub, kUp, kAverage, kPaeth, kMixed};

TEST_F(FrameDecoderTest, EveryFilterDecodesAsWicDecodesIt) {
    for (int channels : {3, 4})
        for (Filter filter : kFilters) {
            SCOPED_TRACE(testing::Message() << channels << " channels, filter " << int{filter});
            const Png png = PngWriter(kWidth, kHeight, channels, filter).Write(Picture(kWidth, kHeight, 1));
            const Pixels expected = WicPixels(png, kWidth, kHeight);
            ASSERT_FALSE(expected.empty());
            FrameDecoder decoder;
            Frame frame;
            // With no frame given, every row is decoded.
            ASSERT_TRUE(decoder.Decode(png, kWidth, kHeight, frame));
            EXPECT_EQ(frame.width, kWidth);
            EXPECT_EQ(frame.height, kHeight);
            EXPECT_EQ(frame.pixels, expected);
        }
}

// A frame decoded from the one before: WIC's pixels, and the changed rectangle exact.
TEST_F(FrameDecoderTest, AFrameDecodedFromTheOneBeforeIsWhole) {
    // A change inside, the top-left pixel, the bottom-right pixel, the whole picture, a one-pixel
    // column down to the bottom, and an empty RECT, for which ChangedRect must give all zeros.
    const RECT changes[] = {{10, 8, 20, 14},         {0, 0, 1, 1},       {kWidth - 1, kHeight - 1, kWidth, kHeight},
                            {0, 0, kWidth, kHeight}, {5, 3, 6, kHeight}, {}};
    for (int channels : {3, 4})
        for (Filter filter : kFilters)
            for (const RECT& change : changes) {
                SCOPED_TRACE(testing::Message()
                             << channels << " channels, filter " << int{filter} << ", change " << change.left << ","
                             << change.top << " " << change.right << "," << change.bottom);
                const PngWriter writer(kWidth, kHeight, channels, filter);
                const Pixels before = Picture(kWidth, kHeight, 2);
                const Png next = writer.Write(Changed(before, kWidth, change));
                FrameDecoder decoder;
                Frame first, second;
                ASSERT_TRUE(decoder.Decode(writer.Write(before), kWidth, kHeight, first));
                // Passing `&first` lets the decoder start from the frame before; `basis` records
                // that frame's serial.
                ASSERT_TRUE(decoder.Decode(next, kWidth, kHeight, second, &first));
                EXPECT_EQ(second.basis, first.serial);
                EXPECT_EQ(second.pixels, WicPixels(next, kWidth, kHeight));
                // The rectangle must match exactly: marking too many rows changed fails as much as
                // missing one.
                const RECT found = ChangedRect(first, second);
                EXPECT_EQ(found.left, change.left);
                EXPECT_EQ(found.top, change.top);
                EXPECT_EQ(found.right, change.right);
                EXPECT_EQ(found.bottom, change.bottom);
            }
}

// A solid area filled with another colour: below its first row, rows filtered against the row above
// hold the same bytes as before, yet show the new colour.
TEST_F(FrameDecoderTest, ARecolouredAreaChangesEveryRowOfIt) {
    static constexpr RECT kArea{4, 5, 30, 19};
    const auto filled = [](std::uint32_t colour) {
        Pixels pixels = Picture(kWidth, kHeight, 7);
        for (int y = kArea.top; y < kArea.bottom; ++y)
            for (int x = kArea.left; x < kArea.right; ++x) pixels[y * kWidth + x] = colour;
        return pixels;
    };
    // kNone and kSub never refer to the row above, so only the filters that do are checked here.
    for (Filter filter : {kUp, kAverage, kPaeth, kMixed}) {
        SCOPED_TRACE(testing::Message() << "filter " << int{filter});
        const PngWriter writer(kWidth, kHeight, 4, filter);
        const Png next = writer.Write(filled(0x80204060));
        FrameDecoder decoder;
        Frame first, second;
        // The two colours differ in alpha too, so the area's pixels change in every channel.
        ASSERT_TRUE(decoder.Decode(writer.Write(filled(0xff10a0f0)), kWidth, kHeight, first));
        ASSERT_TRUE(decoder.Decode(next, kWidth, kHeight, second, &first));
        EXPECT_EQ(second.pixels, WicPixels(next, kWidth, kHeight));
        const RECT found = ChangedRect(first, second);
        // Only top and bottom are checked, since the claim concerns rows.
        EXPECT_EQ(found.top, kArea.top);
        EXPECT_EQ(found.bottom, kArea.bottom);
    }
}

// A larger PNG than the view: what fits, from the frame before too.
TEST_F(FrameDecoderTest, ALargerFrameIsCutToTheView) {
    // The view, 33 by 20, is smaller than the 37 by 23 PNG.
    constexpr int kViewWidth = kWidth - 4, kViewHeight = kHeight - 3;
    const PngWriter writer(kWidth, kHeight, 4, kMixed);
    const Pixels before = Picture(kWidth, kHeight, 3);
    // The change {31, 2, 37, 23} runs past the view's right and bottom edges.
    const Png next = writer.Write(Changed(before, kWidth, {kViewWidth - 2, 2, kWidth, kHeight}));
    FrameDecoder decoder;
    Frame first, second;
    ASSERT_TRUE(decoder.Decode(writer.Write(before), kViewWidth, kViewHeight, first));
    ASSERT_TRUE(decoder.Decode(next, kViewWidth, kViewHeight, second, &first));
    EXPECT_EQ(second.width, kViewWidth);
    EXPECT_EQ(second.height, kViewHeight);
    EXPECT_EQ(second.pixels, WicPixels(next, kViewWidth, kViewHeight));
    // The rectangle is clipped to the view: left 31, right 33, bottom 20.
    const RECT found = ChangedRect(first, second);
    EXPECT_EQ(found.left, kViewWidth - 2);
    EXPECT_EQ(found.right, kViewWidth);
    EXPECT_EQ(found.bottom, kViewHeight);
}

// Only the frame decoded last can be started from; any other is decoded whole.
TEST_F(FrameDecoderTest, AnOlderFrameIsNotStartedFrom) {
    const PngWriter writer(kWidth, kHeight, 4, kUp);
    const Png pngs[] = {writer.Write(Picture(kWidth, kHeight, 4)), writer.Write(Picture(kWidth, kHeight, 5)),
                        writer.Write(Picture(kWidth, kHeight, 6))};
    FrameDecoder decoder;
    Frame first, second, third;
    ASSERT_TRUE(decoder.Decode(pngs[0], kWidth, kHeight, first));
    ASSERT_TRUE(decoder.Decode(pngs[1], kWidth, kHeight, second, &first));
    // The frame given is `first`, yet `second` was decoded last, so this decode starts from
    // nothing: `basis` stays 0 and all pixels must still match WIC's.
    ASSERT_TRUE(decoder.Decode(pngs[2], kWidth, kHeight, third, &first));
    EXPECT_EQ(third.basis, 0u);
    EXPECT_EQ(third.pixels, WicPixels(pngs[2], kWidth, kHeight));
}

}  // namespace
}  // namespace browser

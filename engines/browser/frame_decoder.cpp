/*
 * Turns PNG bytes into straight BGRA pixel frames, clipped to a largest size, and finds what
 * changed between two frames. Decode tries the row path first: ReadChunks accepts only 8-bit RGB
 * or RGBA PNGs that are not interlaced and have no transparent colour, libdeflate inflates the
 * joined image data, and each row is unfiltered and widened to pixels. Any PNG that path cannot
 * read goes to WIC instead. The decoder keeps the last filtered bytes, stride, channel count and
 * the serial of the last frame read row by row, so the next Decode given that frame as `previous`
 * copies each row whose filtered bytes match instead of undoing it. The frame's basis and changed
 * rows then let ChangedRect compare fewer rows.
 */
#include "engines/browser/frame_decoder.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace browser {
namespace {

constexpr BYTE kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// Larger images (a view of 16 million pixels and more) are left to WIC.
constexpr std::uint64_t kMostFilteredBytes = std::uint64_t{1} << 28;

// Reads four bytes with the most significant first, as PNG stores lengths and sizes: 00 00 01 02
// gives 258.
std::uint32_t BigEndian(const std::uint8_t* bytes) {
    return std::uint32_t{bytes[0]} << 24 | std::uint32_t{bytes[1]} << 16 | std::uint32_t{bytes[2]} << 8 | bytes[3];
}

// Compares exactly four bytes, so `name` needs no terminator in `type`.
bool IsChunk(const std::uint8_t* type, const char (&name)[5]) { return std::memcmp(type, name, 4) == 0; }

struct PngHeader {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t channels = 0;  // 3 (RGB) or 4 (RGBA), a byte each
};

// The header of a PNG the rows can be read from, and its image data joined into `data`; false for
// any other PNG (another depth or colour type, interlaced, a transparent colour, an unknown
// critical chunk) and a malformed one.
bool ReadChunks(Bytes png, PngHeader& header, std::vector<std::uint8_t>& data) {
    constexpr std::size_t kChunkFrame = 12;  // length, type and checksum
    constexpr std::uint32_t kHeaderBytes = 13;
    constexpr std::uint8_t kDepth = 8, kRgb = 2, kRgba = 6;
    data.clear();
    std::size_t at = sizeof kPngSignature;
    bool first = true;
    while (at + kChunkFrame <= png.size()) {
        const std::uint32_t length = BigEndian(&png[at]);
        const std::uint8_t* type = &png[at + 4];
        const std::uint8_t* body = &png[at + 8];
        // The loop condition keeps `at + 12` within the data, so this subtraction cannot wrap. It
        // rejects a chunk whose body and checksum run past the end.
        if (length > png.size() - at - kChunkFrame) return false;
        // Only the first chunk may be IHDR, and the first must be it. Either mismatch fails.
        if (first != IsChunk(type, "IHDR")) return false;
        if (first) {
            if (length != kHeaderBytes) return false;
            header.width = BigEndian(body);
            header.height = BigEndian(body + 4);
            const std::uint8_t depth = body[8], colour = body[9], compression = body[10], filtering = body[11],
                               interlace = body[12];
            if (header.width == 0 || header.height == 0 || depth != kDepth || (colour != kRgb && colour != kRgba) ||
                compression != 0 || filtering != 0 || interlace != 0)
                return false;
            header.channels = colour == kRgba ? 4 : 3;
            first = false;
        } else if (IsChunk(type, "IDAT")) {
            data.insert(data.end(), body, body + length);
        } else if (IsChunk(type, "IEND")) {
            break;
        } else if (IsChunk(type, "tRNS") || ((type[0] & 0x20) == 0 && !IsChunk(type, "PLTE"))) {
            return false;  // a colour drawn clear, or a critical chunk not known here
        }
        at += kChunkFrame + length;
    }
    // Requires a header and at least one IDAT. A PNG whose bytes end without IEND is still
    // accepted.
    return !first && !data.empty();
}

// The five PNG filter types, numbered 0 to 4 as they appear in each row's first byte.
enum Filter : std::uint8_t { kNone, kSub, kUp, kAverage, kPaeth };

// Undoes a row's filter in place over its first `bytes`; `above` is the row above as undone,
// null for the first row. False for a filter PNG does not have.
bool Unfilter(std::uint8_t filter, std::uint8_t* row, const std::uint8_t* above, std::size_t bytes,
              std::size_t pixelBytes) {
    // PNG treats the row above the first row as all zeros.
    const auto up = [above](std::size_t i) { return above ? int{above[i]} : 0; };
    switch (filter) {
        case kNone: return true;
        // Bytes of the first pixel have no left neighbour and stay as they are.
        case kSub:
            for (std::size_t i = pixelBytes; i < bytes; ++i)
                row[i] = static_cast<std::uint8_t>(row[i] + row[i - pixelBytes]);
            return true;
        case kUp:
            // With no row above, Up adds zero, so the row is already undone.
            if (above)
                for (std::size_t i = 0; i < bytes; ++i) row[i] = static_cast<std::uint8_t>(row[i] + above[i]);
            return true;
        case kAverage:
            for (std::size_t i = 0; i < bytes; ++i) {
                const int left = i >= pixelBytes ? row[i - pixelBytes] : 0;
                row[i] = static_cast<std::uint8_t>(row[i] + (left + up(i)) / 2);
            }
            return true;
        // The Paeth predictor picks whichever of left, up and up-left is nearest to left + up -
        // upLeft, with ties going in that order. For left 10, up 20 and upLeft 15, the estimate is
        // 15 and the distances are 5, 5 and 0, so upLeft is chosen.
        case kPaeth:
            for (std::size_t i = 0; i < bytes; ++i) {
                const int left = i >= pixelBytes ? row[i - pixelBytes] : 0;
                const int upLeft = i >= pixelBytes ? up(i - pixelBytes) : 0;
                const int estimate = left + up(i) - upLeft;
                const int toLeft = std::abs(estimate - left), toUp = std::abs(estimate - up(i)),
                          toUpLeft = std::abs(estimate - upLeft);
                const int predicted = toLeft <= toUp && toLeft <= toUpLeft ? left : toUp <= toUpLeft ? up(i) : upLeft;
                row[i] = static_cast<std::uint8_t>(row[i] + predicted);
            }
            return true;
        default: return false;
    }
}

// A row of RGB or RGBA bytes as straight BGRA pixels, and back.
void BytesToPixels(const std::uint8_t* bytes, std::uint32_t* pixels, std::size_t count, std::size_t channels) {
    // Red lands in bits 16 to 23 and alpha in the top byte. RGB bytes 10 20 30 become 0xff102030.
    for (std::size_t i = 0; i < count; ++i, bytes += channels) {
        const std::uint32_t alpha = channels == 4 ? bytes[3] : 0xff;
        pixels[i] = alpha << 24 | std::uint32_t{bytes[0]} << 16 | std::uint32_t{bytes[1]} << 8 | bytes[2];
    }
}

// Rebuilds a row's bytes from pixels kept from the previous frame, so a following row with Up,
// Average or Paeth has the row above it to work from.
void PixelsToBytes(const std::uint32_t* pixels, std::uint8_t* bytes, std::size_t count, std::size_t channels) {
    for (std::size_t i = 0; i < count; ++i, bytes += channels) {
        bytes[0] = static_cast<std::uint8_t>(pixels[i] >> 16);
        bytes[1] = static_cast<std::uint8_t>(pixels[i] >> 8);
        bytes[2] = static_cast<std::uint8_t>(pixels[i]);
        if (channels == 4) bytes[3] = static_cast<std::uint8_t>(pixels[i] >> 24);
    }
}

}  // namespace

// Frees a decompressor made by libdeflate_alloc_decompressor.
void FreeInflater(libdeflate_decompressor* inflater) { libdeflate_free_decompressor(inflater); }

// If the decompressor cannot be allocated, DecodeRows marks every PNG unreadable and sends it to
// WIC. DecodeWithWic refuses to work without a factory.
FrameDecoder::FrameDecoder() : inflater_(libdeflate_alloc_decompressor()) {
    CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                     reinterpret_cast<void**>(factory_.out()));
}

bool FrameDecoder::Decode(Bytes png, int maxWidth, int maxHeight, Frame& frame, const Frame* previous) {
    if (png.size() < sizeof kPngSignature || memcmp(png.data(), kPngSignature, sizeof kPngSignature) != 0 ||
        maxWidth <= 0 || maxHeight <= 0)
        return false;
    // Serials start at 1, so 0 can mean "no frame".
    const std::uint64_t serial = ++serials_;
    bool readable = true;
    bool decoded = false;
    try {
        // DecodeRows clears `readable` for PNGs it cannot handle, and only those go to WIC. A
        // readable PNG whose data fails to inflate or unfilter simply fails.
        decoded = DecodeRows(png, maxWidth, maxHeight, frame, previous, readable);
        if (!readable) decoded = DecodeWithWic(png, maxWidth, maxHeight, frame);
    } catch (const std::bad_alloc&) {
        decoded = false;
    }
    // The rows kept belong to this frame only when it was read row by row.
    lastSerial_ = decoded && readable ? serial : 0;
    frame.serial = decoded ? serial : 0;
    // A basis is only meaningful for row-by-row decodes. DecodeWithWic never sets one, so a stale
    // value is cleared here.
    if (!decoded || !readable) frame.basis = 0;
    return decoded;
}

// Decodes into the decoder's own frame, passing it as its own `previous`, so rows that match the
// last data are left in place without copying. The returned frame is overwritten by the next call.
const Frame* FrameDecoder::DecodeNext(Bytes png, int maxWidth, int maxHeight) {
    return Decode(png, maxWidth, maxHeight, next_, &next_) ? &next_ : nullptr;
}

bool FrameDecoder::DecodeRows(Bytes png, int maxWidth, int maxHeight, Frame& frame, const Frame* previous,
                              bool& readable) {
    PngHeader header;
    readable = inflater_ && ReadChunks(png, header, compressed_);
    // One filter byte plus the pixel bytes: a 100-pixel RGBA row takes 401 bytes.
    const std::uint64_t stride = 1 + std::uint64_t{header.width} * header.channels;
    // Sets `readable` to false and returns it, so oversized images go to WIC.
    if (!readable || stride * header.height > kMostFilteredBytes) return readable = false;
    const std::size_t rowStride = static_cast<std::size_t>(stride);
    const std::size_t filteredBytes = rowStride * header.height;
    filtered_.resize(filteredBytes);
    std::size_t inflated = 0;
    if (libdeflate_zlib_decompress(inflater_.get(), compressed_.data(), compressed_.size(), filtered_.data(),
                                   filteredBytes, &inflated) != LIBDEFLATE_SUCCESS ||
        inflated != filteredBytes)
        return false;

    // Clamps to INT_MAX before the cast so huge PNG sizes cannot turn negative. The decoded frame
    // is then the top-left part of the image.
    const int width = std::min(static_cast<int>(std::min<std::uint32_t>(header.width, INT_MAX)), maxWidth);
    const int height = std::min(static_cast<int>(std::min<std::uint32_t>(header.height, INT_MAX)), maxHeight);
    // Reuse is allowed only when `previous` is the frame last decoded here and the stride,
    // channels and clipped size all match, because lastFiltered_ is read at the same offsets.
    const bool fromPrevious = previous && lastSerial_ != 0 && previous->serial == lastSerial_ &&
                              lastStride_ == rowStride && lastChannels_ == header.channels &&
                              previous->width == width && previous->height == height;
    frame.pixels.resize(static_cast<std::size_t>(width) * height);
    frame.width = width;
    frame.height = height;
    // Only the first `width` pixels of each row are wanted: no filter looks right of a byte.
    const std::size_t rowBytes = static_cast<std::size_t>(width) * header.channels;
    // Two row buffers: the row being undone and the undone row above it.
    for (auto& line : lines_) line.resize(rowBytes);
    std::uint8_t* line = lines_[0].data();
    std::uint8_t* above = lines_[1].data();
    bool aboveKept = false;    // the row above was copied from the frame before
    bool aboveUndone = false;  // `above` holds the row above, unfiltered
    // Marks the span of rows actually undone. Top equals height while none has been.
    int top = height, bottom = 0;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* filtered = &filtered_[static_cast<std::size_t>(y) * rowStride];
        std::uint32_t* pixels = frame.pixels.data() + static_cast<std::size_t>(y) * width;
        const std::uint8_t filter = filtered[0];
        // None and Sub depend only on their own row, and the first row has nothing above it. The
        // other filters give the same result only when the row above was also kept.
        const bool standsAlone = filter == kNone || filter == kSub || y == 0;
        if (fromPrevious && (aboveKept || standsAlone) &&
            std::memcmp(filtered, &lastFiltered_[static_cast<std::size_t>(y) * rowStride], rowBytes + 1) == 0) {
            if (previous != &frame)
                std::memcpy(pixels, previous->pixels.data() + static_cast<std::size_t>(y) * width,
                            static_cast<std::size_t>(width) * 4);
            aboveKept = true;
            aboveUndone = false;
            continue;
        }
        // A copied row above exists only as pixels, so its bytes are rebuilt before this row is
        // unfiltered.
        if (y > 0 && !aboveUndone)
            PixelsToBytes(pixels - width, above, static_cast<std::size_t>(width), header.channels);
        std::memcpy(line, filtered + 1, rowBytes);
        if (!Unfilter(filter, line, y > 0 ? above : nullptr, rowBytes, header.channels)) return false;
        BytesToPixels(line, pixels, static_cast<std::size_t>(width), header.channels);
        // The row just undone becomes the row above for the next one.
        std::swap(line, above);
        aboveKept = false;
        aboveUndone = true;
        top = std::min(top, y);
        bottom = y + 1;
    }
    // Keeps this frame's filtered data for the next comparison and recycles the old buffer for the
    // next inflate.
    filtered_.swap(lastFiltered_);
    lastStride_ = rowStride;
    lastChannels_ = header.channels;
    frame.basis = fromPrevious ? previous->serial : 0;
    // If no row was undone, top stays at height and bottom at 0, so the changed rows are empty.
    frame.changedTop = fromPrevious ? std::min(top, bottom) : 0;
    frame.changedBottom = fromPrevious ? bottom : height;
    return true;
}

bool FrameDecoder::DecodeWithWic(Bytes png, int maxWidth, int maxHeight, Frame& frame) {
    if (!factory_) return false;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> source;
    ComPtr<IWICFormatConverter> converter;
    UINT width = 0;
    UINT height = 0;
    if (FAILED(factory_->CreateStream(stream.out())) ||
        FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(png.data()), static_cast<DWORD>(png.size()))) ||
        FAILED(
            factory_->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.out())) ||
        FAILED(decoder->GetFrame(0, source.out())) || FAILED(source->GetSize(&width, &height)) || width == 0 ||
        height == 0)
        return false;
    // Like the row path, keeps only the top-left part within the limits.
    width = std::min(width, static_cast<UINT>(maxWidth));
    height = std::min(height, static_cast<UINT>(maxHeight));
    // Anything else than straight BGRA is converted to it. The view's copy premultiplies only what
    // changed, which a converter would do for every pixel.
    WICPixelFormatGUID format{};
    IWICBitmapSource* pixels = source.get();
    if (FAILED(source->GetPixelFormat(&format)) || !IsEqualGUID(format, GUID_WICPixelFormat32bppBGRA)) {
        if (FAILED(factory_->CreateFormatConverter(converter.out())) ||
            FAILED(converter->Initialize(source.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr,
                                         0, WICBitmapPaletteTypeCustom)))
            return false;
        pixels = converter.get();
    }
    const std::size_t count = static_cast<std::size_t>(width) * height;
    frame.pixels.resize(count);
    frame.width = static_cast<int>(width);
    frame.height = static_cast<int>(height);
    const WICRect kept{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    // Copies just the kept rectangle, 4 bytes per pixel, straight into the frame.
    return SUCCEEDED(pixels->CopyPixels(&kept, width * 4, static_cast<UINT>(count * 4),
                                        reinterpret_cast<BYTE*>(frame.pixels.data())));
}

// Gives the smallest rectangle covering every pixel that differs, or an empty one when none does.
// Rows of `before` are read with after's width, so both frames need the same width and `before` at
// least after's rows.
RECT ChangedRect(const Frame& before, const Frame& after) {
    const int width = after.width;
    // When `after` was decoded from `before`, only rows from changedTop up to changedBottom can
    // differ, so only those are searched.
    const bool decodedFromBefore = after.basis != 0 && after.basis == before.serial;
    const int height = decodedFromBefore ? after.changedBottom : after.height;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const auto row = [width](const Frame& frame, int y) {
        return frame.pixels.data() + static_cast<std::size_t>(y) * width;
    };
    auto rowDiffers = [&](int y) { return std::memcmp(row(before, y), row(after, y), rowBytes) != 0; };
    int top = decodedFromBefore ? after.changedTop : 0;
    while (top < height && !rowDiffers(top)) ++top;
    if (top == height) return RECT{};
    int bottom = height;
    while (bottom > top && !rowDiffers(bottom - 1)) --bottom;
    int left = width;
    int right = 0;
    for (int y = top; y < bottom; ++y) {
        const std::uint32_t* a = row(before, y);
        const std::uint32_t* b = row(after, y);
        int x = 0;
        while (x < left && a[x] == b[x]) ++x;
        left = std::min(left, x);
        int end = width;
        while (end > right && a[end - 1] == b[end - 1]) --end;
        right = std::max(right, end);
    }
    return RECT{left, top, right, bottom};
}

// As WIC premultiplies: each colour times alpha, over 255, rounded down.
void CopyPremultiplied(const std::uint32_t* from, std::uint32_t* to, std::size_t count) {
    constexpr std::uint32_t kOpaque = 255;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint32_t pixel = from[i];
        const std::uint32_t alpha = pixel >> 24;
        // Opaque pixels need no scaling and are copied whole.
        if (alpha == kOpaque) {
            to[i] = pixel;
            continue;
        }
        // For alpha 128 and red 200: 200 × 128 / 255 = 100.39, so red becomes 100.
        const std::uint32_t red = (pixel >> 16 & 0xff) * alpha / kOpaque;
        const std::uint32_t green = (pixel >> 8 & 0xff) * alpha / kOpaque;
        const std::uint32_t blue = (pixel & 0xff) * alpha / kOpaque;
        to[i] = alpha << 24 | red << 16 | green << 8 | blue;
    }
}

}  // namespace browser

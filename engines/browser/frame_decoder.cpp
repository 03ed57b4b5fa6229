#include "engines/browser/frame_decoder.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace browser {
namespace {

constexpr BYTE kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

}  // namespace

FrameDecoder::FrameDecoder() {
    CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                     reinterpret_cast<void**>(factory_.out()));
}

bool FrameDecoder::Decode(Bytes png, int maxWidth, int maxHeight, Frame& frame) {
    if (!factory_ || png.size() < sizeof kPngSignature || memcmp(png.data(), kPngSignature, sizeof kPngSignature) != 0)
        return false;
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
        height == 0 || maxWidth <= 0 || maxHeight <= 0)
        return false;
    width = std::min(width, static_cast<UINT>(maxWidth));
    height = std::min(height, static_cast<UINT>(maxHeight));
    // The browser's PNG decodes to straight BGRA as it is; anything else is converted to it. The
    // view's copy premultiplies only what changed, which a converter would do for every pixel.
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
    try {
        frame.pixels.resize(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    frame.width = static_cast<int>(width);
    frame.height = static_cast<int>(height);
    const WICRect kept{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
    return SUCCEEDED(pixels->CopyPixels(&kept, width * 4, static_cast<UINT>(count * 4),
                                        reinterpret_cast<BYTE*>(frame.pixels.data())));
}

RECT ChangedRect(const Frame& before, const Frame& after) {
    const int width = after.width;
    const int height = after.height;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    const auto row = [width](const Frame& frame, int y) {
        return frame.pixels.data() + static_cast<std::size_t>(y) * width;
    };
    auto rowDiffers = [&](int y) { return std::memcmp(row(before, y), row(after, y), rowBytes) != 0; };
    int top = 0;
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
        if (alpha == kOpaque) {
            to[i] = pixel;
            continue;
        }
        const std::uint32_t red = (pixel >> 16 & 0xff) * alpha / kOpaque;
        const std::uint32_t green = (pixel >> 8 & 0xff) * alpha / kOpaque;
        const std::uint32_t blue = (pixel & 0xff) * alpha / kOpaque;
        to[i] = alpha << 24 | red << 16 | green << 8 | blue;
    }
}

}  // namespace browser

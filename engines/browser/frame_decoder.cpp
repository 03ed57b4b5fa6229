#include "engines/browser/frame_decoder.h"

#include <array>
#include <new>

namespace browser {
namespace {

// Releases a COM interface on scope exit.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ~ComPtr() {
        if (pointer_) pointer_->Release();
    }
    T** out() { return &pointer_; }
    T* operator->() const { return pointer_; }
    T* get() const { return pointer_; }

private:
    T* pointer_ = nullptr;
};

// Base64 by table: CryptStringToBinaryA took about a third of a frame's decoding under Wine
// (about 6 ms for a 340 KB frame, where this takes well under one). Anything but the alphabet
// and its padding makes the frame invalid.
bool DecodeBase64(const std::string& text, std::vector<BYTE>& bytes) {
    static const auto kValues = [] {
        std::array<signed char, 256> values{};
        values.fill(-1);
        const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) values[static_cast<unsigned char>(alphabet[i])] = static_cast<signed char>(i);
        return values;
    }();
    std::size_t length = text.size();
    if (length % 4 != 0) return false;
    std::size_t padding = 0;
    while (padding < 2 && length > padding && text[length - 1 - padding] == '=') ++padding;
    bytes.resize(length / 4 * 3);
    BYTE* out = bytes.data();
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < length - padding; ++i) {
        const int value = kValues[in[i]];
        if (value < 0) return false;
        bits = bits << 6 | static_cast<std::uint32_t>(value);
        if (i % 4 == 3) {
            *out++ = static_cast<BYTE>(bits >> 16);
            *out++ = static_cast<BYTE>(bits >> 8);
            *out++ = static_cast<BYTE>(bits);
        }
    }
    if (padding == 1) {
        *out++ = static_cast<BYTE>(bits >> 10);
        *out++ = static_cast<BYTE>(bits >> 2);
    } else if (padding == 2) {
        *out++ = static_cast<BYTE>(bits >> 4);
    }
    bytes.resize(static_cast<std::size_t>(out - bytes.data()));
    return true;
}

constexpr BYTE kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

}  // namespace

FrameDecoder::FrameDecoder() {
    CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                     reinterpret_cast<void**>(&factory_));
}

FrameDecoder::~FrameDecoder() {
    if (factory_) factory_->Release();
}

bool FrameDecoder::Decode(const std::string& base64, int maxWidth, int maxHeight, Frame& frame) {
    std::vector<BYTE> png;
    if (!factory_ || !DecodeBase64(base64, png) || png.size() < sizeof kPngSignature ||
        memcmp(png.data(), kPngSignature, sizeof kPngSignature) != 0)
        return false;
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> source;
    ComPtr<IWICFormatConverter> converter;
    UINT width = 0;
    UINT height = 0;
    if (FAILED(factory_->CreateStream(stream.out())) ||
        FAILED(stream->InitializeFromMemory(png.data(), static_cast<DWORD>(png.size()))) ||
        FAILED(
            factory_->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.out())) ||
        FAILED(decoder->GetFrame(0, source.out())) || FAILED(source->GetSize(&width, &height)) || width == 0 ||
        height == 0 || static_cast<int>(width) > maxWidth || static_cast<int>(height) > maxHeight ||
        FAILED(factory_->CreateFormatConverter(converter.out())) ||
        FAILED(converter->Initialize(source.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)))
        return false;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    std::unique_ptr<std::uint32_t[]> pixels(new (std::nothrow) std::uint32_t[count]);  // every pixel is written
    if (!pixels || FAILED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(count * 4),
                                                reinterpret_cast<BYTE*>(pixels.get()))))
        return false;
    frame.width = static_cast<int>(width);
    frame.height = static_cast<int>(height);
    frame.pixels = std::move(pixels);
    return true;
}

}  // namespace browser

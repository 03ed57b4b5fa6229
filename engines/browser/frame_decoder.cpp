#include "engines/browser/frame_decoder.h"

#include <wincrypt.h>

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

bool DecodeBase64(const std::string& text, std::vector<BYTE>& bytes) {
    DWORD size = 0;
    const DWORD length = static_cast<DWORD>(text.size());
    if (!CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64, nullptr, &size, nullptr, nullptr)) return false;
    bytes.resize(size);
    return CryptStringToBinaryA(text.data(), length, CRYPT_STRING_BASE64, bytes.data(), &size, nullptr, nullptr) &&
           size == bytes.size();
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

bool FrameDecoder::Decode(const std::string& base64, Frame& frame) {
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
        height == 0 || width > kMaxSide || height > kMaxSide ||
        FAILED(factory_->CreateFormatConverter(converter.out())) ||
        FAILED(converter->Initialize(source.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)))
        return false;
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    if (FAILED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(pixels.size() * 4),
                                     reinterpret_cast<BYTE*>(pixels.data()))))
        return false;
    frame.width = static_cast<int>(width);
    frame.height = static_cast<int>(height);
    frame.pixels = std::move(pixels);
    return true;
}

}  // namespace browser

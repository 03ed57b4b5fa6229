#include "engines/browser/frame_decoder.h"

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
        height == 0 || static_cast<int>(width) > maxWidth || static_cast<int>(height) > maxHeight ||
        FAILED(factory_->CreateFormatConverter(converter.out())) ||
        FAILED(converter->Initialize(source.get(), GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)))
        return false;
    const std::size_t count = static_cast<std::size_t>(width) * height;
    try {
        frame.pixels.resize(count);
    } catch (const std::bad_alloc&) {
        return false;
    }
    frame.width = static_cast<int>(width);
    frame.height = static_cast<int>(height);
    return SUCCEEDED(converter->CopyPixels(nullptr, width * 4, static_cast<UINT>(count * 4),
                                           reinterpret_cast<BYTE*>(frame.pixels.data())));
}

}  // namespace browser

/*
 * Decodes an image held in memory with WIC and returns its pixels as straight 32-bit BGRA. It
 * builds a stream over the bytes, a decoder on the stream, the first frame and a converter from
 * that frame, then copies the top-left `width` x `height` rectangle into a vector. A null factory
 * or any failing step returns an empty vector instead of the pixels.
 */
#include "tests/wic_pixels.h"

#include "engine/handles.h"

std::vector<std::uint32_t> WicPixels(IWICImagingFactory* factory, std::span<const std::uint8_t> image, int width,
                                     int height) {
    ComPtr<IWICStream> stream;
    ComPtr<IWICBitmapDecoder> decoder;
    ComPtr<IWICBitmapFrameDecode> source;
    ComPtr<IWICFormatConverter> converter;
    // The product is taken in size_t, and the buffer is sized before decoding so that CopyPixels
    // can write into it.
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
    const WICRect kept{0, 0, width, height};
    // The chain short-circuits, so no later call runs on an object whose creation failed. The
    // stride is width*4 bytes and the buffer pixels.size()*4 bytes: a 3 x 2 image gives a stride
    // of 12 and 24 bytes.
    if (!factory || FAILED(factory->CreateStream(stream.out())) ||
        FAILED(stream->InitializeFromMemory(const_cast<BYTE*>(image.data()), static_cast<DWORD>(image.size()))) ||
        FAILED(
            factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand, decoder.out())) ||
        FAILED(decoder->GetFrame(0, source.out())) || FAILED(factory->CreateFormatConverter(converter.out())) ||
        FAILED(converter->Initialize(source.get(), GUID_WICPixelFormat32bppBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                                     WICBitmapPaletteTypeCustom)) ||
        FAILED(converter->CopyPixels(&kept, width * 4, static_cast<UINT>(pixels.size() * 4),
                                     reinterpret_cast<BYTE*>(pixels.data()))))
        return {};
    return pixels;
}

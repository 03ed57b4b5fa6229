// WIC's own decode of an image to straight BGRA, the reference the frame decoder's tests compare
// with.
#pragma once

#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <span>
#include <vector>

// The pixels of the first `width` x `height` of the image; empty when WIC refuses it.
std::vector<std::uint32_t> WicPixels(IWICImagingFactory* factory, std::span<const std::uint8_t> image, int width,
                                     int height);

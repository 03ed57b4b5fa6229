#include "engines/common/view_image.h"

#include <cstddef>
#include <cstring>

namespace engines {

ViewImage::~ViewImage() {
    if (dc_) {
        SelectObject(dc_, initialBitmap_);
        DeleteDC(dc_);
    }
    if (bitmap_) DeleteObject(bitmap_);
}

bool ViewImage::Resize(int newWidth, int newHeight) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = newWidth > 0 ? newWidth : 1;
    info.bmiHeader.biHeight = -(newHeight > 0 ? newHeight : 1);  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* newBits = nullptr;
    HBITMAP newBitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &newBits, nullptr, 0);
    if (!newBitmap) return false;
    if (!dc_) {
        dc_ = CreateCompatibleDC(nullptr);
        initialBitmap_ = SelectObject(dc_, newBitmap);
    } else {
        SelectObject(dc_, newBitmap);
        DeleteObject(bitmap_);
    }
    bitmap_ = newBitmap;
    bits_ = newBits;
    width_ = info.bmiHeader.biWidth;
    height_ = -info.bmiHeader.biHeight;
    return true;
}

void ViewImage::CopyTo(void* destination, int pitch) const {
    if (!bits_ || !destination) return;
    GdiFlush();
    const std::size_t rowBytes = static_cast<std::size_t>(width_) * 4;
    const std::size_t stride = pitch > 0 ? static_cast<std::size_t>(pitch) : rowBytes;
    for (int row = 0; row < height_; ++row)
        std::memcpy(static_cast<BYTE*>(destination) + row * stride, static_cast<const BYTE*>(bits_) + row * rowBytes,
                    rowBytes);
}

}  // namespace engines

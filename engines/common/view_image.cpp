/*
 * Keeps a view's pixels in a DIB section whose memory is read and written directly. The section is
 * rebuilt only when the size changes, and it is copied row by row into the host's buffers.
 */
#include "engines/common/view_image.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace engines {

bool ViewImage::Resize(int newWidth, int newHeight) {
    // Sizes below 1 become 1. A 0 x 0 view still gets a 1 x 1 image, so dc() and bits() are never
    // null after the first success.
    const int width = newWidth > 0 ? newWidth : 1;
    const int height = newHeight > 0 ? newHeight : 1;
    // The same size keeps what the image shows: a page that does not change sends no new frame.
    if (dc_ && width == width_ && height == height_) return true;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down rows
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* newBits = nullptr;
    GdiObject newBitmap(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &newBits, nullptr, 0));
    if (!newBitmap) return false;
    if (!dc_) {
        dc_.reset(CreateCompatibleDC(nullptr));
        if (!dc_) return false;
        selection_ = std::make_unique<SelectedObject>(dc_.get(), newBitmap.get());
    } else {
        // Selecting the new bitmap unselects the old one, which is what lets moving into bitmap_
        // below delete it.
        SelectObject(dc_.get(), newBitmap.get());
    }
    bitmap_ = std::move(newBitmap);  // the old one, no longer selected, goes
    bits_ = newBits;
    // The sizes are read back from the header, so width_ and height_ hold the clamped values
    // rather than the requested ones.
    width_ = info.bmiHeader.biWidth;
    height_ = -info.bmiHeader.biHeight;
    return true;
}

void ViewImage::CopyTo(void* destination, int pitch, int width, int height) const {
    if (!bits_ || !destination || width <= 0 || height <= 0) return;
    // GdiFlush makes any drawing still batched on the DC reach bits_ before they are read.
    GdiFlush();
    const std::size_t imageRow = static_cast<std::size_t>(width_) * 4;
    const std::size_t rowBytes = static_cast<std::size_t>(std::min(width, width_)) * 4;
    // Rows and bytes per row are clipped to the image. For example, a 1 x 1 image copied for a 300
    // x 200 view with pitch 0 writes 4 bytes into row 0 only, with the stride at 1200.
    const std::size_t stride = pitch > 0 ? static_cast<std::size_t>(pitch) : static_cast<std::size_t>(width) * 4;
    for (int row = 0; row < std::min(height, height_); ++row)
        std::memcpy(static_cast<BYTE*>(destination) + row * stride, static_cast<const BYTE*>(bits_) + row * imageRow,
                    rowBytes);
}

}  // namespace engines

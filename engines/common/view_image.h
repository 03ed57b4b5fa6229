// A view's image: a 32-bit top-down DIB section of the view's size (at least 1 x 1), selected
// into a memory device context that the engine hands to the host.
#pragma once

#include <windows.h>

#include <memory>

#include "engine/handles.h"

namespace engines {

class ViewImage {
public:
    ViewImage() = default;
    ViewImage(const ViewImage&) = delete;
    ViewImage& operator=(const ViewImage&) = delete;

    // Keeps the old image when a new one cannot be made.
    bool Resize(int width, int height);
    HDC dc() const { return dc_.get(); }
    void* bits() const { return bits_; }
    int width() const { return width_; }
    int height() const { return height_; }
    // Copies the image's top left `width` by `height` pixels (at most the whole image) row by row
    // into a buffer of `pitch` bytes a row (`width`'s when 0): the view's size, by which the host
    // made the buffer, even while the image keeps its one pixel for a view of no size.
    void CopyTo(void* destination, int pitch, int width, int height) const;

private:
    int width_ = 0;
    int height_ = 0;
    // Gone in this order: the DC's first bitmap selected back, the DC, the image's bitmap.
    GdiObject bitmap_;
    MemoryDC dc_;
    std::unique_ptr<SelectedObject> selection_;
    void* bits_ = nullptr;
};

}  // namespace engines

// The browser's screencast frames (PNG) as 32-bit pixels: decoded, compared, and copied
// premultiplied, as the view's image and UpdateLayeredWindow want them.
#pragma once

#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/handles.h"
#include "engines/browser/message.h"

namespace browser {

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // width x height, straight (not premultiplied) BGRA, top-down rows
};

// One per thread: WIC's factory belongs to the thread that made it.
class FrameDecoder {
public:
    FrameDecoder();
    FrameDecoder(const FrameDecoder&) = delete;
    FrameDecoder& operator=(const FrameDecoder&) = delete;

    // False for anything that is not a PNG. A larger PNG is cut to the given size: at a
    // fractional scale the browser's frames run a pixel past the view, and a frame from before the
    // view shrank shows what fits. The frame's buffer is reused when it is large enough.
    bool Decode(Bytes png, int maxWidth, int maxHeight, Frame& frame);

private:
    ComPtr<IWICImagingFactory> factory_;
};

// The rows and columns where two frames of the same size differ; empty when they do not.
RECT ChangedRect(const Frame& before, const Frame& after);
// Straight pixels into premultiplied ones.
void CopyPremultiplied(const std::uint32_t* from, std::uint32_t* to, std::size_t count);

}  // namespace browser

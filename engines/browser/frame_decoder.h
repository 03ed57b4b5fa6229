// Turns the browser's screencast frames (PNG) into premultiplied 32-bit pixels.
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
    std::vector<std::uint32_t> pixels;  // width x height, premultiplied BGRA, top-down rows
};

// One per thread: WIC's factory belongs to the thread that made it.
class FrameDecoder {
public:
    FrameDecoder();
    FrameDecoder(const FrameDecoder&) = delete;
    FrameDecoder& operator=(const FrameDecoder&) = delete;

    // False for anything that is not a PNG of at most the given size. The frame's buffer is
    // reused when it is large enough.
    bool Decode(Bytes png, int maxWidth, int maxHeight, Frame& frame);

private:
    ComPtr<IWICImagingFactory> factory_;
};

}  // namespace browser

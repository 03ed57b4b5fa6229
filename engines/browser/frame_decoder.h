// Turns the browser's screencast frames (PNG) into premultiplied 32-bit pixels.
#pragma once

#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engines/browser/message.h"

namespace browser {

struct Frame {
    int width = 0;
    int height = 0;
    std::unique_ptr<std::uint32_t[]> pixels;  // width x height, premultiplied BGRA, top-down rows
};

// One per thread: WIC's factory belongs to the thread that made it.
class FrameDecoder {
public:
    FrameDecoder();
    FrameDecoder(const FrameDecoder&) = delete;
    FrameDecoder& operator=(const FrameDecoder&) = delete;
    ~FrameDecoder();

    // False, with `frame` untouched, for anything that is not a PNG of at most the given size.
    bool Decode(Bytes png, int maxWidth, int maxHeight, Frame& frame);

private:
    IWICImagingFactory* factory_ = nullptr;
};

}  // namespace browser

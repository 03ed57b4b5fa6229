// Turns the browser's screencast frames (base64 PNG) into premultiplied 32-bit pixels.
#pragma once

#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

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

    // False, with `frame` untouched, for anything that is not a PNG of at most kMaxSide a side.
    bool Decode(const std::string& base64, Frame& frame);

    static constexpr int kMaxSide = 16384;

private:
    IWICImagingFactory* factory_ = nullptr;
};

}  // namespace browser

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

struct libdeflate_decompressor;

namespace browser {

void FreeInflater(libdeflate_decompressor* inflater);
using Inflater = unique_any<libdeflate_decompressor*, FreeInflater>;

struct Frame {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // width x height, straight (not premultiplied) BGRA, top-down rows
    // Set by the decoder: which decode wrote the frame; and when it was decoded from the one before
    // (`basis` its serial), the rows that may differ from that one (all others are the same).
    std::uint64_t serial = 0;
    std::uint64_t basis = 0;
    int changedTop = 0;
    int changedBottom = 0;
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
    // With `previous`, the frame this decoder decoded last, a row the new PNG holds as it held it
    // before is copied from `previous` rather than decoded again.
    bool Decode(Bytes png, int maxWidth, int maxHeight, Frame& frame, const Frame* previous = nullptr);
    // Decodes over the frame it decoded here last, whichever view's it was: a row the new PNG holds
    // as that one did is left as it is. Null for anything that is not a PNG; valid until the next.
    const Frame* DecodeNext(Bytes png, int maxWidth, int maxHeight);

private:
    // The browser's own frames: 8-bit RGB or RGBA without interlace, read row by row. Rows are
    // filtered against the row above, so a row whose filtered bytes are the same as before and
    // whose row above is unchanged is unchanged: inflating the data and comparing its rows costs a
    // fraction of a whole decode. False with `readable` cleared for a PNG of another kind.
    bool DecodeRows(Bytes png, int maxWidth, int maxHeight, Frame& frame, const Frame* previous, bool& readable);
    bool DecodeWithWic(Bytes png, int maxWidth, int maxHeight, Frame& frame);

    ComPtr<IWICImagingFactory> factory_;
    Inflater inflater_;
    std::vector<std::uint8_t> compressed_;    // the PNG's image data, its chunks joined
    std::vector<std::uint8_t> filtered_;      // the inflated rows, each led by its filter's type
    std::vector<std::uint8_t> lastFiltered_;  // the same of the frame decoded last
    std::vector<std::uint8_t> lines_[2];      // a row and the row above it, unfiltered
    std::uint64_t serials_ = 0;               // frames decoded
    std::uint64_t lastSerial_ = 0;            // the frame lastFiltered_ belongs to; 0: none
    std::size_t lastStride_ = 0;              // the bytes of each of its rows
    std::size_t lastChannels_ = 0;
    Frame next_;  // what DecodeNext decoded last
};

// The rows and columns where two frames of the same size differ; empty when they do not. When
// `after` was decoded from `before`, only the rows the decoder marked are compared.
RECT ChangedRect(const Frame& before, const Frame& after);
// Straight pixels into premultiplied ones.
void CopyPremultiplied(const std::uint32_t* from, std::uint32_t* to, std::size_t count);

}  // namespace browser

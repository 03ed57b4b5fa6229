#include "engines/browser/screencast.h"

#include <algorithm>
#include <cstring>

namespace browser {
namespace {

// The rows and columns where two images of the same size differ; empty when they do not.
RECT ChangedRect(const std::uint32_t* before, const std::uint32_t* after, int width, int height) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    auto rowDiffers = [&](int row) {
        return std::memcmp(before + static_cast<std::size_t>(row) * width,
                           after + static_cast<std::size_t>(row) * width, rowBytes) != 0;
    };
    int top = 0;
    while (top < height && !rowDiffers(top)) ++top;
    if (top == height) return RECT{};
    int bottom = height;
    while (bottom > top && !rowDiffers(bottom - 1)) --bottom;
    int left = width;
    int right = 0;
    for (int row = top; row < bottom; ++row) {
        const std::uint32_t* a = before + static_cast<std::size_t>(row) * width;
        const std::uint32_t* b = after + static_cast<std::size_t>(row) * width;
        int x = 0;
        while (x < left && a[x] == b[x]) ++x;
        left = std::min(left, x);
        int end = width;
        while (end > right && a[end - 1] == b[end - 1]) --end;
        right = std::max(right, end);
    }
    return RECT{left, top, right, bottom};
}

}  // namespace

void Screencast::OnFrame(const std::shared_ptr<Session>& session, Message& message, FrameDecoder& decoder) {
    const Json* params = Member(&message.value(), "params");
    const Json* frameNumber = Member(params, "sessionId");
    const auto acknowledge = [&] {
        if (frameNumber && frameNumber->is_number_integer())
            session->Send("Page.screencastFrameAck", {{"sessionId", *frameNumber}});
    };
    if (zoom_ != 1.0f) {
        acknowledge();
        return Capture(session, decoder);
    }
    std::shared_ptr<Frame> frame = FreeFrame();
    // Not a PNG, or larger than the view: dropped, and acknowledged all the same.
    const bool decoded = decoder.Decode(message.BytesOf(Member(params, "data")), maxWidth_, maxHeight_, *frame);
    acknowledge();
    if (decoded) Deliver(std::move(frame));
}

void Screencast::Capture(const std::shared_ptr<Session>& session, FrameDecoder& decoder) {
    if (capturing_) {
        captureAgain_ = true;
        return;
    }
    const float zoom = zoom_;
    const unsigned metrics = metricsSent_;
    const Json clip = {{"x", 0}, {"y", 0}, {"width", maxWidth_ / zoom}, {"height", maxHeight_ / zoom}, {"scale", 1}};
    capturing_ = session->SendForMessage(
        "Page.captureScreenshot", {{"format", "png"}, {"clip", clip}},
        [this, self = shared_from_this(), session, zoom, metrics, &decoder](Message* answer) {
            capturing_ = false;
            if (metricsSent_ != metrics) metricsUndone_();
            const Json* result = answer ? Member(&answer->value(), "result") : nullptr;
            std::shared_ptr<Frame> frame = FreeFrame();
            // A screenshot taken for another zoom would stay on screen over the newer frames.
            if (result && zoom_ == zoom &&
                decoder.Decode(answer->BytesOf(Member(result, "data")), maxWidth_, maxHeight_, *frame))
                Deliver(std::move(frame));
            if (captureAgain_) {
                captureAgain_ = false;
                if (result) Capture(session, decoder);
            }
        });
}

std::shared_ptr<Frame> Screencast::FreeFrame() {
    for (auto& frame : frames_) {
        if (!frame) frame = std::make_shared<Frame>();
        // Held here alone: neither the newest frame, nor waiting for the view, nor being copied.
        if (frame.use_count() == 1) return frame;
    }
    return std::make_shared<Frame>();
}

void Screencast::Deliver(std::shared_ptr<Frame> frame) {
    const unsigned bounds = bounds_;
    RECT change{0, 0, frame->width, frame->height};
    if (previous_ && previousBounds_ == bounds && previous_->width == frame->width &&
        previous_->height == frame->height) {
        change = ChangedRect(previous_->pixels.data(), frame->pixels.data(), frame->width, frame->height);
        if (IsRectEmpty(&change)) return;
    }
    previous_ = frame;
    previousBounds_ = bounds;
    bool waiting = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        waiting = pending_ != nullptr;
        if (waiting)
            UnionRect(&pendingChange_, &pendingChange_, &change);
        else
            pendingChange_ = change;
        pending_ = std::move(frame);
    }
    if (!waiting) frameReady_();  // else the task already posted copies this newer frame
}

bool Screencast::CopyInto(engines::ViewImage& image, RECT& changed) {
    std::shared_ptr<Frame> frame;
    {
        std::lock_guard<std::mutex> lock(lock_);
        frame.swap(pending_);
        changed = pendingChange_;
    }
    if (!frame || frame->width > image.width() || frame->height > image.height()) return false;
    auto* pixels = static_cast<std::uint32_t*>(image.bits());
    const std::size_t imageWidth = static_cast<std::size_t>(image.width());
    GdiFlush();
    if (frame->width != image.width() || frame->height != image.height()) {
        std::memset(pixels, 0, imageWidth * image.height() * 4);
        changed = RECT{0, 0, frame->width, frame->height};
    }
    const std::size_t rowBytes = static_cast<std::size_t>(changed.right - changed.left) * 4;
    for (int row = changed.top; row < changed.bottom; ++row)
        std::memcpy(pixels + row * imageWidth + changed.left,
                    frame->pixels.data() + static_cast<std::size_t>(row) * frame->width + changed.left, rowBytes);
    if (frame->width != image.width() || frame->height != image.height())
        changed = RECT{0, 0, image.width(), image.height()};
    return true;
}

}  // namespace browser

#include "engines/browser/screencast.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace browser {
namespace {

bool IsOpaqueWhite(const Frame& frame) {
    constexpr std::uint32_t kOpaqueWhite = 0xffffffff;
    return std::all_of(frame.pixels.begin(), frame.pixels.end(),
                       [](std::uint32_t pixel) { return pixel == kOpaqueWhite; });
}

}  // namespace

void Screencast::OnFrame(const std::shared_ptr<Session>& session, Message& message, FrameDecoder& decoder) {
    readerSide_.Enter(__func__);
    const Json* params = Member(&message.value(), "params");
    const Json* frameNumber = Member(params, "sessionId");
    const auto acknowledge = [&] {
        if (frameNumber && frameNumber->is_number_integer())
            session->Send("Page.screencastFrameAck", {{"sessionId", *frameNumber}});
    };
    // In a transparent view the browser's empty first document shows nothing: its first frame
    // may even be the opaque white it was drawn on before the view's background reached it.
    if (emptyDocument_ && transparent_) return acknowledge();
    // After a navigation the old document's renderer may still send its last frame after the new
    // one's first: a frame swapped before the newest one taken is not shown.
    const Json* swapped = Member(Member(params, "metadata"), "timestamp");
    if (swapped && swapped->is_number()) {
        if (swapped->get<double>() < newestSwap_) return acknowledge();
        newestSwap_ = swapped->get<double>();
    }
    const Geometry geometry = CurrentGeometry();
    if (!geometry.framesFit) {
        acknowledge();
        return Capture(session, decoder);
    }
    // Not a PNG: dropped, and acknowledged all the same.
    const Frame* frame = decoder.DecodeNext(message.BytesOf(Member(params, "data")), geometry.width, geometry.height);
    acknowledge();
    if (!frame) return;
    if (backgroundPending_ && transparent_ && IsOpaqueWhite(*frame)) {
        whiteHeld_ = true;
        return;
    }
    Deliver(*frame, geometry.bounds);
}

// The page's first document may be drawn in a process of its own, whose first frame can come
// opaque white before the view's clear background reaches that process. The background is told to
// the page again; until its answer a wholly white frame is not shown, and after it the screencast
// is started again, which sends the page as it is then (white still, when the page is white).
void Screencast::OnDocumentCommitted(const std::shared_ptr<Session>& session) {
    readerSide_.Enter(__func__);
    if (!emptyDocument_) return;
    emptyDocument_ = false;
    if (!transparent_) return;
    backgroundPending_ = session->Send("Emulation.setDefaultBackgroundColorOverride", {{"color", ClearBackground()}},
                                       [this, self = shared_from_this(), session](const Json*) {
                                           readerSide_.Enter("OnDocumentCommitted's reply");
                                           backgroundPending_ = false;
                                           if (std::exchange(whiteHeld_, false) && running_)
                                               session->Send("Page.startScreencast", ScreencastParameters());
                                       });
}

// The screenshot's clip is in the document's coordinates: it starts where the page is scrolled to
// at the moment of the capture. (A capture without a clip would put the page's emulated scale
// aside while it is taken, and input arriving then lands at the wrong point.)
void Screencast::Capture(const std::shared_ptr<Session>& session, FrameDecoder& decoder) {
    if (capturing_) {
        captureAgain_ = true;
        return;
    }
    capturing_ = session->Send("Page.getLayoutMetrics", Json::object(),
                               [this, self = shared_from_this(), session, &decoder](const Json* metrics) {
                                   readerSide_.Enter("Capture's reply");
                                   const Json* viewport = Member(metrics, "cssVisualViewport");
                                   CaptureAt(session, decoder, NumberOf(Member(viewport, "pageX")),
                                             NumberOf(Member(viewport, "pageY")));
                               });
}

void Screencast::CaptureAt(const std::shared_ptr<Session>& session, FrameDecoder& decoder, double x, double y) {
    const Geometry geometry = CurrentGeometry();
    const float scale = geometry.scale;
    const unsigned metrics = metricsSent_;
    const Json clip = {
        {"x", x}, {"y", y}, {"width", geometry.width / scale}, {"height", geometry.height / scale}, {"scale", 1}};
    const bool sent = session->SendForMessage(
        "Page.captureScreenshot", {{"format", "png"}, {"clip", clip}},
        [this, self = shared_from_this(), session, scale, metrics, &decoder](Message* answer) {
            readerSide_.Enter("CaptureAt's reply");
            capturing_ = false;
            if (metricsSent_ != metrics) metricsUndone_();
            const Json* result = answer ? Member(&answer->value(), "result") : nullptr;
            const Geometry now = CurrentGeometry();
            // A screenshot taken at another scale would stay on screen over the newer frames.
            const Frame* frame =
                result && now.scale == scale
                    ? decoder.DecodeNext(answer->BytesOf(Member(result, "data")), now.width, now.height)
                    : nullptr;
            if (frame) Deliver(*frame, now.bounds);
            if (captureAgain_) {
                captureAgain_ = false;
                if (result) Capture(session, decoder);
            }
        });
    if (!sent) capturing_ = false;
}

void Screencast::Deliver(const Frame& frame, unsigned bounds) {
    const bool sameImage = newestBounds_ == bounds && newest_.width == frame.width && newest_.height == frame.height &&
                           !newest_.pixels.empty();
    const RECT change = sameImage ? ChangedRect(newest_, frame) : RECT{0, 0, frame.width, frame.height};
    bool waiting = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!sameImage) {
            newest_.width = frame.width;
            newest_.height = frame.height;
            newest_.pixels = frame.pixels;
        } else {
            const auto rowPixels = static_cast<std::size_t>(change.right - change.left);
            for (int row = change.top; row < change.bottom; ++row) {
                const std::size_t at = static_cast<std::size_t>(row) * frame.width + change.left;
                std::memcpy(newest_.pixels.data() + at, frame.pixels.data() + at, rowPixels * 4);
            }
        }
        // An unchanged frame still becomes the one before: the decoder's next frame starts from it.
        newest_.serial = frame.serial;
        newestBounds_ = bounds;
        if (IsRectEmpty(&change)) return;
        waiting = pending_;
        if (waiting)
            UnionRect(&pendingChange_, &pendingChange_, &change);
        else
            pendingChange_ = change;
        pending_ = true;
    }
    if (!waiting) frameReady_();  // else the task already posted copies this newer frame
}

bool Screencast::CopyInto(engines::ViewImage& image, RECT& changed) {
    viewSide_.Enter(__func__);
    std::lock_guard<std::mutex> lock(lock_);
    if (!std::exchange(pending_, false)) return false;
    changed = pendingChange_;
    const Frame& frame = newest_;
    if (frame.width > image.width() || frame.height > image.height()) return false;
    // What changed in older frames of another size may lie outside this one.
    const RECT whole{0, 0, frame.width, frame.height};
    IntersectRect(&changed, &changed, &whole);
    auto* pixels = static_cast<std::uint32_t*>(image.bits());
    const std::size_t imageWidth = static_cast<std::size_t>(image.width());
    GdiFlush();
    if (frame.width != image.width() || frame.height != image.height()) {
        std::memset(pixels, 0, imageWidth * image.height() * 4);
        changed = RECT{0, 0, frame.width, frame.height};
    }
    const auto rowPixels = static_cast<std::size_t>(changed.right - changed.left);
    for (int row = changed.top; row < changed.bottom; ++row)
        CopyPremultiplied(frame.pixels.data() + static_cast<std::size_t>(row) * frame.width + changed.left,
                          pixels + row * imageWidth + changed.left, rowPixels);
    if (frame.width != image.width() || frame.height != image.height())
        changed = RECT{0, 0, image.width(), image.height()};
    return true;
}

}  // namespace browser

// A page's frames, from the browser's message to the view's image. On the thread that reads the
// link, a frame is decoded straight from the message's bytes over the reader's last one,
// acknowledged (so that the browser sends the next one only now), and compared with the view's
// newest frame; what changed is copied into that, and the view's thread copies the rectangle that
// changed since it last looked into its image. A view keeps one frame besides its image: the
// reader's decoding buffer serves every view of the browser.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "engines/browser/frame_decoder.h"
#include "engines/browser/message.h"
#include "engines/browser/session.h"
#include "engines/browser/thread_rule.h"
#include "engines/common/view_image.h"

namespace browser {

// A transparent view's background: what the page does not draw stays clear.
inline Json ClearBackground() { return {{"r", 0}, {"g", 0}, {"b", 0}, {"a", 0}}; }
// The screencast as the view starts it: every frame, in PNG.
inline Json ScreencastParameters() { return {{"format", "png"}, {"everyNthFrame", 1}}; }

// What the page calls, from a world of the engine's own, when it or one of its parts scrolls.
constexpr const char* kScrolledBinding = "quilloraScrolled";

class Screencast : public std::enable_shared_from_this<Screencast> {
public:
    // Both run on the reader's thread and post to the view's: a frame is ready for CopyInto; a
    // screenshot put back the page's size as it was when it began, so the view sends it again.
    // Made shared: a screenshot's answer keeps it.
    Screencast(std::function<void()> frameReady, std::function<void()> metricsUndone)
        : frameReady_(std::move(frameReady)), metricsUndone_(std::move(metricsUndone)) {}

    // The view's thread.
    // The view's image size: a larger frame is cut to it.
    void SetBounds(int width, int height) {
        viewSide_.Enter(__func__);
        std::lock_guard<std::mutex> lock(lock_);
        geometry_.width = width;
        geometry_.height = height;
        ++geometry_.bounds;
    }
    // Screencast frames come at the browser's own scale. A page drawn at another (zoomed, or its
    // window on a monitor of another DPI) gets from each only the news that it changed, and a
    // screenshot at the page's scale shows it.
    void SetScale(float devicePixelsPerCss, float browserScale) {
        viewSide_.Enter(__func__);
        std::lock_guard<std::mutex> lock(lock_);
        geometry_.scale = devicePixelsPerCss;
        geometry_.framesFit = devicePixelsPerCss == browserScale;
    }
    // The view is about to send the page's size.
    void MetricsSent() {
        viewSide_.Enter(__func__);
        ++metricsSent_;
    }
    // Whether the page's empty parts are clear.
    void SetTransparent(bool transparent) {
        viewSide_.Enter(__func__);
        transparent_ = transparent;
    }
    // Whether the view has the screencast running.
    void SetRunning(bool running) {
        viewSide_.Enter(__func__);
        running_ = running;
    }
    // Copies the newest frame's changes into the image; false when none waits. A frame of
    // another size than the image (one from before a resize) fills what it covers, the rest clear.
    bool CopyInto(engines::ViewImage& image, RECT& changed);

    // The reader's thread: a new page, on the browser's empty first document; then the first
    // document of the page's own (its main frame committed a navigation).
    void OnPageCreated() {
        readerSide_.Enter(__func__);
        emptyDocument_ = true;
        whiteHeld_ = false;
        newestSwap_ = 0;
    }
    void OnDocumentCommitted(const std::shared_ptr<Session>& session);
    // The reader's thread: a Page.screencastFrame event of the session's page.
    void OnFrame(const std::shared_ptr<Session>& session, Message& message, FrameDecoder& decoder);
    // The reader's thread: the page scrolled. A page drawn at another scale than the browser's
    // takes a screenshot, since after a scroll the screencast's news of a change does not always
    // come.
    void OnScrolled(const std::shared_ptr<Session>& session, FrameDecoder& decoder) {
        readerSide_.Enter(__func__);
        if (!CurrentGeometry().framesFit) Capture(session, decoder);
    }

private:
    // What the view's thread sets together, read together.
    struct Geometry {
        int width = 0;
        int height = 0;
        unsigned bounds = 0;  // one more at each new image: what it showed is gone
        float scale = 1.0f;
        bool framesFit = true;  // the screencast's frames show the page as it is drawn
    };
    Geometry CurrentGeometry() {
        std::lock_guard<std::mutex> lock(lock_);
        return geometry_;
    }

    // One screenshot at a time; changes meanwhile make one more once it has come.
    void Capture(const std::shared_ptr<Session>& session, FrameDecoder& decoder);
    // The screenshot itself, of the viewport at the page's scroll offset (x, y).
    void CaptureAt(const std::shared_ptr<Session>& session, FrameDecoder& decoder, double x, double y);
    // Compares the decoded frame with the view's newest, takes what changed into that and tells
    // the view's thread; `bounds` is the image it was decoded for.
    void Deliver(const Frame& frame, unsigned bounds);

    std::function<void()> frameReady_;
    std::function<void()> metricsUndone_;
    ThreadRule viewSide_{"view", ThreadRule::Owner::MakingThread};
    ThreadRule readerSide_{"reader", ThreadRule::Owner::FirstToEnter};
    std::atomic<unsigned> metricsSent_{0};
    std::atomic<bool> transparent_{false};
    std::atomic<bool> running_{false};

    // The reader's thread alone.
    bool capturing_ = false;
    bool captureAgain_ = false;
    bool emptyDocument_ = true;
    bool backgroundPending_ = false;  // the first document's clear background is on its way to it
    bool whiteHeld_ = false;          // a wholly white frame came meanwhile and was not shown
    double newestSwap_ = 0;           // when the newest frame taken was swapped (seconds since 1970)

    // Shared with the view's thread; written under the lock by the reader alone, which reads
    // `newest_` without it.
    std::mutex lock_;
    Geometry geometry_;
    Frame newest_;               // the frame delivered last, which the next is compared with
    unsigned newestBounds_ = 0;  // the image it was delivered for
    bool pending_ = false;       // the view has not copied it
    RECT pendingChange_{};       // what changed since the frame the view copied last
};

}  // namespace browser

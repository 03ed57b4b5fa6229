// The page's frames to the host: the page's size and background, the screencast (started,
// stopped, started again after new metrics) and the paint routine told what changed.
#pragma once

#include "engines/browser/page.h"

namespace browser {

class Painting {
public:
    explicit Painting(Page& page) : page_(page) {}

    // The view's size, and the page's given to a new page.
    void Resize(int width, int height);
    void ApplySize();
    // Tells the screencast the scale the page is drawn at.
    void ApplyScale();
    // The screen the page sees, in CSS pixels; 0: the desktop's.
    void SetScreenSize(int width, int height);
    int screenWidth() const { return screenWidth_; }
    int screenHeight() const { return screenHeight_; }
    // The layout's content size in the view's pixels, from the page (bounded wait); the view's
    // own size without an answer.
    SIZE ContentSize();

    void SetTransparent(bool transparent);
    void ApplyBackground();

    // No frames while asleep, nor while headless (the page runs on and paints nothing to the host).
    void Sleep();
    void Wake();
    void SetHeadless(bool headless);
    void ApplyScreencast();
    // The page went with the browser: its screencast with it.
    void OnLost();
    // Only what changed is copied, and the host told of just that.
    void ShowFrame();

private:
    Json DeviceMetrics() const;

    Page& page_;
    bool headless_ = false;
    bool screencasting_ = false;  // the page's screencast was started and not stopped since
    int screenWidth_ = 0;         // 0: the desktop's
    int screenHeight_ = 0;
};

}  // namespace browser

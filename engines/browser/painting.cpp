#include "engines/browser/painting.h"

#include <algorithm>
#include <cmath>

namespace browser {

void Painting::Resize(int width, int height) {
    engines::ViewState& state = page_.state();
    state.width = width;
    state.height = height;
    state.image.Resize(width, height);
    page_.link()->screencast().SetBounds(state.image.width(), state.image.height());
    ApplySize();
}

// After new metrics the page's last frame may never come: the browser drops frames while two
// wait for their acknowledgement, and a page that then stops changing sends nothing more (or,
// drawn at a scale its frames do not fit, sends nothing at all). Started again, the screencast
// sends the page as it is now.
void Painting::ApplySize() {
    page_.link()->screencast().MetricsSent();
    page_.Send("Emulation.setDeviceMetricsOverride", DeviceMetrics());
    if (!screencasting_) return;
    page_.Send("Page.stopScreencast", Json::object());
    ApplyScreencast();
}

void Painting::ApplyScale() {
    page_.link()->screencast().SetScale(page_.state().DevicePixelsPerCss(), page_.browser().pixelRatio());
}

void Painting::SetScreenSize(int width, int height) {
    screenWidth_ = width;
    screenHeight_ = height;
    ApplySize();
}

// The page lays out in view / (zoom × pixel ratio) CSS pixels and draws each at that many device
// pixels, as a browser's zoom does on a display of that scale; its frames fill the view.
Json Painting::DeviceMetrics() const {
    const engines::ViewState& state = page_.state();
    const double factor = page_.state().DevicePixelsPerCss();
    Json metrics = {{"width", std::max(1L, std::lround(std::max(state.width, 1) / factor))},
                    {"height", std::max(1L, std::lround(std::max(state.height, 1) / factor))},
                    {"deviceScaleFactor", factor},
                    {"mobile", false}};
    // The page sees the desktop's screen (in CSS pixels at the host's pixel ratio), not the
    // headless browser's own, unless the host sets a side.
    const auto desktop = [&state](int metric) { return std::lround(GetSystemMetrics(metric) / state.pixelRatio); };
    metrics["screenWidth"] = screenWidth_ > 0 ? screenWidth_ : desktop(SM_CXSCREEN);
    metrics["screenHeight"] = screenHeight_ > 0 ? screenHeight_ : desktop(SM_CYSCREEN);
    return metrics;
}

// The page's content in the view's pixels (its CSS pixels through zoom and pixel ratio), as a host
// sizing its window to it needs; the view's own size without an answer.
SIZE Painting::ContentSize() {
    const engines::ViewState& state = page_.state();
    const auto result = page_.Call("Page.getLayoutMetrics", Json::object());
    const Json* size = result ? Member(&*result, "cssContentSize") : nullptr;
    if (!size) return {state.width, state.height};
    const double factor = page_.state().DevicePixelsPerCss();
    return {static_cast<LONG>(std::lround(NumberOf(Member(size, "width")) * factor)),
            static_cast<LONG>(std::lround(NumberOf(Member(size, "height")) * factor))};
}

void Painting::SetTransparent(bool transparent) {
    page_.state().transparent = transparent;
    ApplyBackground();
}

void Painting::ApplyBackground() {
    const bool transparent = page_.state().transparent;
    page_.link()->screencast().SetTransparent(transparent);
    Json color = Json::object();
    if (transparent) color["color"] = ClearBackground();
    page_.Send("Emulation.setDefaultBackgroundColorOverride", std::move(color));
}

void Painting::Sleep() {
    page_.state().awake = false;
    ApplyScreencast();
}

void Painting::Wake() {
    page_.state().awake = true;
    ApplyScreencast();
}

void Painting::SetHeadless(bool headless) {
    headless_ = headless;
    ApplyScreencast();
}

void Painting::ApplyScreencast() {
    screencasting_ = page_.session() && page_.state().awake && !headless_;
    page_.link()->screencast().SetRunning(screencasting_);
    if (screencasting_)
        page_.Send("Page.startScreencast", ScreencastParameters());
    else
        page_.Send("Page.stopScreencast", Json::object());
}

void Painting::OnLost() {
    screencasting_ = false;
    page_.link()->screencast().SetRunning(false);
}

void Painting::ShowFrame() {
    RECT changed{};
    engines::ViewState& state = page_.state();
    // Taken whatever comes of it: the next frame is announced only once this one is.
    if (!page_.link()->screencast().CopyInto(state.image, changed) || !page_.session()) return;
    page_.Fire<PageEvent::PaintUpdated>(state.image.dc(), static_cast<int>(changed.left), static_cast<int>(changed.top),
                                        static_cast<int>(changed.right - changed.left),
                                        static_cast<int>(changed.bottom - changed.top));
}

}  // namespace browser

// What every engine keeps of a view whatever renders it: the host's key values, its settings and
// its subscriptions, and the image the host reads.
#pragma once

#include <windows.h>

#include <map>
#include <string>

#include "engines/common/events.h"
#include "engines/common/view_image.h"

namespace engines {

// The device pixel ratios a view takes (Windows' display scales run from 100 % to 500 %).
constexpr float kMinPixelRatio = 0.25f;
constexpr float kMaxPixelRatio = 8.0f;
inline bool IsPixelRatio(float ratio) { return ratio >= kMinPixelRatio && ratio <= kMaxPixelRatio; }

struct ViewState {
    void SetKey(const char* key, void* value);
    void* Key(const char* key) const;  // null for a key never set
    void Subscribe(int event, wkeCallback routine, void* param);
    // The view's device pixels per CSS pixel: its zoom on the host's device pixel ratio.
    float DevicePixelsPerCss() const { return zoom * pixelRatio; }

    HWND host = nullptr;
    int width = 0;
    int height = 0;
    bool transparent = false;
    bool awake = true;
    bool cookieEnabled = true;
    float zoom = 1.0f;
    float pixelRatio = 1.0f;  // device pixels per CSS pixel, from the host
    float volume = 1.0f;
    std::string name;
    std::string userAgent;
    std::map<std::string, void*> keys;
    Subscription subscriptions[kEventCount];
    ViewImage image;
};

}  // namespace engines

// The device and the browser the page believes it runs in, as the host shapes them: zoom, the
// screen, touch, the processor count, the pixel ratio, the user agent, new windows, content
// security, and drags (those the page starts, files the host drops). Kept while there is no page
// and given to every page the view makes.
#pragma once

#include <string>
#include <vector>

#include "engines/browser/page.h"
#include "engines/browser/painting.h"

namespace browser {

class Emulation {
public:
    Emulation(Page& page, Painting& painting);

    void SetZoom(float factor);
    // A view pixel in the page's CSS pixels.
    int PageCoordinate(int viewPixel) const;
    void SetTouchEnabled(bool enabled);
    void SetNewWindowsEnabled(bool enabled);
    void SetCspChecked(bool checked);
    void SetDragEnabled(bool enabled);
    // The left button came up at a point of the view.
    void EndHeldDrag(int x, int y);
    void SetDropEnabled(bool enabled) { dropEnabled_ = enabled; }
    // Files dragged onto the view and dropped at a point of it.
    void DropFiles(POINT point, const std::vector<std::wstring>& paths);
    void SetDeviceParameter(const char* name, int number, float real);
    void SetUserAgent(const std::string& agent);
    // The agent the host set, or else the browser's own.
    const char* UserAgent();

private:
    // To each session of a page: what differs from the browser's own.
    void SetUp(Session& session, bool page);
    // The agent to tell the page, with the browser's client hints; null while none is known.
    Json UserAgentOverride() const;
    Json TouchEmulation() const;
    void ApplyNewWindows();

    Page& page_;
    Painting& painting_;
    bool touchEnabled_ = false;
    bool newWindowsEnabled_ = true;
    std::string newWindowScript_;     // the identifier of the script that keeps new windows in the view
    unsigned newWindowsApplied_ = 0;  // one more at each change, which a script added before it outlived
    bool cspChecked_ = true;
    bool dragEnabled_ = true;
    bool dropEnabled_ = true;
    int hardwareConcurrency_ = 0;
    int maxTouchPoints_ = 0;
    std::string browserUserAgent_;
};

}  // namespace browser

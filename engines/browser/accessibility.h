// The page to a screen reader: its accessibility tree, asked of the browser only once a client asks
// for the view's window's root, and asked again when a client comes back after the page changed.
#pragma once

#include <windows.h>

#include <memory>

#include "engines/browser/accessibility_provider.h"
#include "engines/browser/page.h"

namespace browser {

class Accessibility {
public:
    explicit Accessibility(Page& page) : page_(page) {}

    // The view's window; null ends what clients hold of the old one.
    void SetWindow(HWND window);
    // The page showed something new: what a client is given may be old.
    void OnPageChanged() { stale_ = true; }

private:
    // The window's thread, as a client asks for the root: a tree as the page is now (bounded wait).
    void Refresh();

    Page& page_;
    std::shared_ptr<AccessibleView> view_;
    std::unique_ptr<AccessibleWindow> window_;
    bool stale_ = true;
};

}  // namespace browser

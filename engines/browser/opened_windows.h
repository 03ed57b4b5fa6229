// The windows a page opens (a script's window.open, a link or a form aimed at another window). The
// browser makes each and holds it before it runs; the host's routine says which view shows it.
// Another view takes the browser's own window, so its opener, name and session storage stay; this
// view loads its address itself (a widget has no other window to show it in); none closes it.
#pragma once

#include <deque>
#include <optional>
#include <string>

#include "engines/browser/navigation.h"
#include "engines/browser/page.h"
#include "engines/browser/script.h"

namespace browser {

class OpenedWindows {
public:
    OpenedWindows(Page& page, Navigation& navigation, Script& script);
    ~OpenedWindows() { Reset(); }
    OpenedWindows(const OpenedWindows&) = delete;
    OpenedWindows& operator=(const OpenedWindows&) = delete;

    // While the routine runs, whether the user's own action opened its window: the opener waits
    // for the routine and cannot be asked. Nothing outside the routine.
    std::optional<bool> RoutineForUserAction() const { return forUserAction_; }
    // A new page: windows the old one opened that no view took are closed.
    void Reset();

private:
    // What the page asked for, then the window the browser made for it: each of a page's windows
    // is made before it asks for the next (its script waits for it), so they pair in order.
    struct Asked {
        std::string url;
        std::wstring features;
        bool userGesture = false;
        wkeNavigationType type = WKE_NAVIGATION_OTHER;
    };
    struct Made {
        std::string session;
        std::string target;
    };
    void OnWindowOpen(const Json& params, const Page::Source& from);
    void OnWindowMade(const Json& params, const Page::Source& from);
    void ShowWindows();
    void Show(const Asked& asked, const Made& made);
    // The window closes without showing anything.
    void Refuse(const Made& made, const std::string& url);

    Page& page_;
    Navigation& navigation_;
    std::deque<Asked> asked_;
    std::deque<Made> made_;
    // The link or form the page last said opens a window (its address and navigation type).
    std::string openingUrl_;
    wkeNavigationType openingType_ = WKE_NAVIGATION_OTHER;
    std::optional<bool> forUserAction_;
};

}  // namespace browser

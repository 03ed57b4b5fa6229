// What the host asks of the page for its developers: the browser's own developer tools for it,
// and garbage collection, at once or at an interval.
#pragma once

#include <memory>

#include "engines/browser/devtools_bridge.h"
#include "engines/browser/page.h"

namespace browser {

class Tools {
public:
    explicit Tools(Page& page) : page_(page) {}
    ~Tools() { CloseDevtools(); }
    Tools(const Tools&) = delete;
    Tools& operator=(const Tools&) = delete;

    // The routine hears (view, user value) once the tools were handed to the system.
    void ShowDevtools(wkeCallback routine, void* param);
    // Hands the tools' address to the system once the page is in a browser that serves them.
    void OpenDevtools();
    // The tools' bridge goes with the page it was made for.
    void CloseDevtools();
    // Collects at once, and with a positive interval again every that many seconds (0 stops that).
    void CollectGarbage(int intervalSeconds);

private:
    Page& page_;
    bool devtoolsWanted_ = false;
    std::shared_ptr<DevtoolsBridge> devtools_;
};

}  // namespace browser

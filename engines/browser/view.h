// A view of the browser engine: the host's state of it, and its page in parts, each owning its
// own state and the page's events it handles. The exported functions reach the part they concern.
// Lives on the thread that created it.
#pragma once

#include <memory>

#include "engines/browser/accessibility.h"
#include "engines/browser/attachment.h"
#include "engines/browser/editing.h"
#include "engines/browser/emulation.h"
#include "engines/browser/navigation.h"
#include "engines/browser/network.h"
#include "engines/browser/opened_windows.h"
#include "engines/browser/page.h"
#include "engines/browser/painting.h"
#include "engines/browser/script.h"
#include "engines/browser/tools.h"
#include "engines/common/view_state.h"

namespace browser {

class View final : public engines::ViewState, private PageListener {
public:
    // Null when the thread's channel cannot be made.
    static std::unique_ptr<View> Create(wkeWebView handle, Browser& browser);
    ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    Page& page() { return page_; }
    Painting& painting() { return painting_; }
    Navigation& navigation() { return navigation_; }
    Network& network() { return network_; }
    Script& script() { return script_; }
    Editing& editing() { return editing_; }
    Emulation& emulation() { return emulation_; }
    Tools& tools() { return tools_; }
    OpenedWindows& openedWindows() { return openedWindows_; }

    // The host's window, which a screen reader asks for the page.
    void SetHost(HWND window) {
        host = window;
        accessibility_.SetWindow(window);
    }

    // Null or a record of type 0: no proxy. Its credentials go to it when it asks for them.
    void SetProxy(const wkeProxy* proxy);
    // A subscription changed: some events need the page's help.
    void OnSubscribed(int event);
    // The window another view's page opened, held by the browser on `session`, becomes this view's
    // page, on its way to `url`.
    void ShowWindow(const std::string& session, const std::string& target, std::string url);

private:
    View(wkeWebView handle, Browser& browser, std::shared_ptr<Channel> channel);
    // Every part's state goes to a new page; it navigates once it has taken all of it.
    void OnAttached();

    // The page's news, each to the part it concerns.
    void OnConnected() override { attachment_.Attach(); }
    void OnLost() override { attachment_.OnLost(); }
    void OnPageGone() override { attachment_.OnPageGone(); }
    void OnFrameReady() override {
        painting_.ShowFrame();
        accessibility_.OnPageChanged();
    }
    void OnMetricsUndone() override { painting_.ApplySize(); }
    void OnFrameAttached(const std::shared_ptr<Session>& frame) override { page_.OnFrameAttached(frame); }
    void OnFrameDetached(const std::string& session) override {
        page_.OnFrameDetached(session);
        script_.OnFrameSessionEnded(session);
    }
    void OnEvent(const std::shared_ptr<Session>& session, const std::string& method, const Json& params) override {
        page_.Dispatch(session, method, params);
    }
    // The browser went away with the page.
    void OnPageLost();

    Page page_;
    Painting painting_{page_};
    HeldRequests heldRequests_{page_};
    Navigation navigation_{page_, heldRequests_};
    Script script_{page_};
    Editing editing_{page_, script_};
    Emulation emulation_{page_, painting_};
    Network network_{page_, navigation_};
    Tools tools_{page_};
    OpenedWindows openedWindows_{page_, navigation_, script_};
    Attachment attachment_{page_, [this] { OnAttached(); }, [this] { OnPageLost(); }};
    Accessibility accessibility_{page_};
};

// A view the engine gave out, for the view's own thread; null for any other (exports.cpp).
View* ViewOf(wkeWebView handle);

}  // namespace browser

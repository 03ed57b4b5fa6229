// The one browser of the process: found and started at the engine's initialization, watched by a
// thread of its own that reads the DevTools connection, decodes frames, and starts the browser
// again whenever it goes away.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engines/browser/browser_process.h"
#include "engines/browser/channel.h"
#include "engines/browser/connection.h"
#include "engines/browser/frame_decoder.h"

namespace browser {

// What a view hears on its own thread.
struct ViewLink {
    std::weak_ptr<Channel> channel;
    std::function<void()> connected;  // the browser is (again) there: make the page
    std::function<void()> lost;       // the browser went away with every page
    std::function<void(const Frame&)> frame;
    // The view's image size: a larger frame is dropped before it is decoded.
    std::atomic<int> maxWidth{0};
    std::atomic<int> maxHeight{0};
    // A zoomed page's screencast frames come at its layout size: each only says that the page
    // changed, and a screenshot at the zoom's scale shows it. The reader thread alone takes them.
    std::atomic<float> zoom{1.0f};
    bool capturing = false;
    bool captureAgain = false;
    // A screenshot puts back the page's size as it was when it began: one that changed meanwhile
    // is undone, and the view sends it again.
    std::atomic<unsigned> metricsSent{0};
    std::function<void()> metricsUndone;
    // Only the newest decoded frame waits for the view's thread, however slow that thread is.
    std::mutex frameLock;
    std::shared_ptr<Frame> pendingFrame;
    std::function<void()> pageGone;  // the page crashed or was closed from outside
    // Any other event of the page: (its session, the method, the parameters).
    std::function<void(const std::string&, const std::string&, const Json&)> event;
};

class Browser {
public:
    static Browser& Instance();

    // The first call looks for the browser and starts it; when there is none, a box says where
    // it looked, and false comes back from then on.
    bool Initialize();
    bool found() const { return found_; }
    // The browser is a program of the host system under Wine: it takes the host's paths.
    bool hostProgram() const { return search_.hostProgram; }
    // The port of the developer tools' endpoint; 0 while there is none. The browser listens on
    // none until the tools are asked for: then it is started again with one, which admits only
    // the tools' own pages.
    int devtoolsPort() const { return devtoolsPort_; }
    void OpenDevtoolsPort();
    Connection& connection() { return connection_; }

    // Registers a view; its `connected` runs at once (through its channel) if the browser is up.
    void Register(const std::shared_ptr<ViewLink>& link);
    void Unregister(const ViewLink* link);
    // Frames and events of a page's session go to the view that made it; false, and nothing
    // routed, when that view is already gone (its page is then the caller's to close).
    bool Route(const std::string& session, const std::string& target, const std::shared_ptr<ViewLink>& link);

    static constexpr DWORD kCallTimeoutMs = 3000;

private:
    void Supervise();
    void OnEvent(Message& message, FrameDecoder& decoder);
    void SetConnected(bool connected);
    void ShowFrame(const std::shared_ptr<ViewLink>& link, const std::string& session, Message& message,
                   FrameDecoder& decoder);
    void CaptureFrame(const std::shared_ptr<ViewLink>& link, const std::string& session, FrameDecoder& decoder);
    // Hands a decoded frame to the view's thread.
    void Deliver(const std::shared_ptr<ViewLink>& link, std::shared_ptr<Frame> frame);
    // Takes a session out of the routing (found by its id or its page's) and tells its view.
    void PageGone(const std::string& session, const std::string& target);
    // Closes the windows our pages open (their views get their addresses).
    void OnPageOpened(const std::string& method, const Json* params);
    std::shared_ptr<ViewLink> LinkOf(const std::string& session);

    // A routed page: its view and its target.
    struct Session {
        std::shared_ptr<ViewLink> link;
        std::string target;
    };

    bool initialized_ = false;
    bool found_ = false;
    BrowserSearch search_;
    BrowserProcess process_;
    Connection connection_;
    Winsock winsock_;
    // The form the browser is spoken to in: binary until a browser answers in text.
    Wire wire_ = Wire::Cbor;
    std::atomic<bool> devtoolsWanted_{false};

    std::mutex lock_;
    bool connected_ = false;
    std::atomic<int> devtoolsPort_{0};
    std::vector<std::shared_ptr<ViewLink>> links_;
    std::map<std::string, Session> sessions_;
};

}  // namespace browser

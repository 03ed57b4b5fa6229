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
#include "engines/browser/held_pages.h"
#include "engines/browser/screencast.h"
#include "engines/browser/script_values.h"
#include "engines/browser/session.h"
#include "engines/browser/spare_page.h"
#include "engines/browser/thread_rule.h"
#include "engines/browser/user_agent.h"

namespace browser {

// What a view hears of its page and of the browser, on its own thread.
class PageListener {
public:
    // The browser is (again) there: the page is made.
    virtual void OnConnected() = 0;
    // The browser went away with every page.
    virtual void OnLost() = 0;
    // The page crashed or was closed from outside.
    virtual void OnPageGone() = 0;
    // A frame waits in the screencast; a screenshot put back the page's size as it was when it
    // began, so the view sends it again.
    virtual void OnFrameReady() = 0;
    virtual void OnMetricsUndone() = 0;
    // A frame of the page drawn in another process has a session of its own, until it ends.
    virtual void OnFrameAttached(const std::shared_ptr<Session>& frame) = 0;
    virtual void OnFrameDetached(const std::string& session) = 0;
    // Any other event of the page or of such a frame that the view hears.
    virtual void OnEvent(const std::shared_ptr<Session>& session, const std::string& method, const Json& params) = 0;

protected:
    ~PageListener() = default;
};

// A view as the browser's reader reaches it: its page's frames on their way to it, and what it
// hears, posted to its thread through its channel (nothing once the view and its channel are gone).
class ViewLink {
public:
    // Whether the view acts on an event; asked on the reader's thread, so that news no one acts on
    // wakes no one.
    using Hearing = std::function<bool(const std::string& method, const Json* params)>;
    static std::shared_ptr<ViewLink> Create(std::weak_ptr<Channel> channel, PageListener& listener, Hearing hearing);

    void Post(std::function<void(PageListener& listener)> task) const {
        if (auto held = channel_.lock())
            held->Post([listener = listener_, task = std::move(task)] { task(*listener); });
    }
    bool Hears(const std::string& method, const Json* params) const { return hearing_(method, params); }
    Screencast& screencast() const { return *screencast_; }

private:
    ViewLink(std::weak_ptr<Channel> channel, PageListener& listener, Hearing hearing)
        : channel_(std::move(channel)), listener_(&listener), hearing_(std::move(hearing)) {}

    const std::weak_ptr<Channel> channel_;
    PageListener* const listener_;  // reached on the view's thread alone, while its channel is open
    const Hearing hearing_;
    std::shared_ptr<Screencast> screencast_;
};

// What a page's session (or a frame's) asks for: a session of its own with each frame of the page
// drawn in another process, each held before it runs until its session is set up.
inline Json FrameAutoAttach() {
    return {{"autoAttach", true},
            {"waitForDebuggerOnStart", true},
            {"flatten", true},
            {"filter", Json::array({{{"type", "iframe"}}})}};
}

// What the browser's own session asks for: a session with each new page, held before it runs, so
// that a window a view's page opens waits for the view's routine (and, if a view shows it, for its
// set-up); any other new page runs at once.
inline Json WindowAutoAttach() {
    return {{"autoAttach", true},
            {"waitForDebuggerOnStart", true},
            {"flatten", true},
            {"filter", Json::array({{{"type", "page"}}})}};
}

class Browser {
public:
    // The first call looks for the browser and starts it; when there is none, a box says where
    // it looked, and false comes back from then on.
    bool Initialize();
    bool found() const { return found_; }
    // The browser is a program of the host system under Wine: it takes the host's paths.
    bool hostProgram() const { return search_.hostProgram; }
    // The folder of the browser's lasting profile (empty: the default). A running browser is
    // started again in it, every page restored.
    void ChooseProfileFolder(std::wstring folder);
    // The device pixels per CSS pixel the browser draws its frames at: the system's, as read at
    // initialization.
    float pixelRatio() const { return pixelRatio_; }
    // The running browser's agent as pages are given it; empty until it is known.
    AgentIdentity agentIdentity() {
        std::lock_guard<std::mutex> lock(lock_);
        return agentIdentity_;
    }
    // The script values the engine keeps for the host, whichever view's they were.
    ScriptValues& scriptValues() { return scriptValues_; }
    // The browser's own target, for what concerns no page: making, closing and contexts.
    Session& browserSession() { return connection_.browserSession(); }
    // The new pages held before they run: the engine's own, and the windows pages open.
    HeldPages& heldPages() { return heldPages_; }
    // The page made ahead for the first view.
    SparePage& sparePage() { return sparePage_; }
    // Closes a page (or any target); the browser then says it is gone.
    void CloseTarget(const std::string& target) { browserSession().Send("Target.closeTarget", {{"targetId", target}}); }

    // Registers a view; its `connected` runs at once (through its channel) if the browser is up.
    // A view that goes closes its page (ClosePage) and unregisters: a page attached after that is
    // not routed to it.
    void Register(const std::shared_ptr<ViewLink>& link);
    void Unregister(const ViewLink* link);
    // The session of a page the view made: its frames and events go to the view while the view
    // holds it, its end (the page crashed or was closed from outside) as `pageGone`. Null, and
    // nothing routed, when that view is already gone (its page is then the caller's to close).
    std::shared_ptr<Session> Route(const std::string& session, const std::string& target,
                                   const std::shared_ptr<ViewLink>& link);
    // Ends a view's page: its session is let go first, so that its going is not news to the view.
    void ClosePage(Session& page);
    // A session of the engine's own on a target, whose events go to `handlers` on the reader's
    // thread (by default no one hears them).
    std::shared_ptr<Session> PageSession(const std::string& session, const std::string& target,
                                         Session::Handlers handlers = {}) {
        return connection_.Open(session, target, std::move(handlers));
    }
    // A session of its own on the page `target` (waits, bounded), whose every event goes to `sink`
    // on the reader's thread until it is detached (Detach); null without one.
    std::shared_ptr<Session> AttachRelay(const std::string& target, std::function<void(Message&)> sink);
    void Detach(Session& session);

private:
    void Supervise();
    void OnEvent(Message& message);
    // A message of a view's page: frames to its screencast, the rest to the view's thread.
    void OnPageMessage(const std::shared_ptr<ViewLink>& link, const std::shared_ptr<Session>& page, bool frame,
                       Message& message);
    // What the view hears of its page's session, or of a frame's (`frame`).
    Session::Handlers PageHandlers(const std::shared_ptr<ViewLink>& link, bool frame);
    // A frame of the page drawn in another process: its session is opened and handed to the view.
    void AttachFrame(const std::shared_ptr<ViewLink>& link, const Json* params);
    void SetConnected(bool connected);
    std::wstring ProfileFolder();

    // Looks for the browser and starts its supervisor; false when there is none.
    bool Start();

    std::mutex initializing_;
    bool initialized_ = false;  // under initializing_
    std::atomic<bool> found_{false};
    BrowserSearch search_;
    BrowserProcess process_;
    Connection connection_;
    ThreadRule reader_{"reader", ThreadRule::Owner::FirstToEnter};  // the supervisor's thread, which reads the link
    FrameDecoder* decoder_ = nullptr;                               // the reader's own
    Winsock winsock_;
    // The form the browser is spoken to in: binary until a browser answers in text.
    Wire wire_ = Wire::Cbor;
    float pixelRatio_ = 1.0f;

    ScriptValues scriptValues_;
    HeldPages heldPages_{connection_};
    SparePage sparePage_{connection_.browserSession(),
                         [this](const std::string& target) { return heldPages_.Claim(target); }};

    std::mutex lock_;
    bool connected_ = false;
    std::wstring profileFolder_;
    AgentIdentity agentIdentity_;
    std::vector<std::shared_ptr<ViewLink>> links_;
};

}  // namespace browser

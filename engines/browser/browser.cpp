#include "engines/browser/browser.h"

#include <objbase.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace browser {
namespace {

constexpr auto kFirstRetry = std::chrono::milliseconds(200);
constexpr auto kLongestRetry = std::chrono::milliseconds(5000);
// A connection that lasted this long was healthy: the next loss retries at once again.
constexpr auto kHealthyRun = std::chrono::seconds(10);

std::wstring NotFoundText(const BrowserSearch& search) {
    std::wstring text =
        L"Quillora needs Microsoft Edge, Google Chrome or Chromium to show its page, and found none.\n\nLooked in:\n";
    for (const std::wstring& place : search.looked) text += L"  " + place + L"\n";
    text += L"\nSet the environment variable QUILLORA_BROWSER to the path of the browser's program.";
    return text;
}

}  // namespace

Browser& Browser::Instance() {
    // Never destroyed: its thread may still run while the process ends.
    static Browser* browser = new Browser;
    return *browser;
}

// The box is shown outside the one-time start: a call made while it pumps messages answers false.
bool Browser::Initialize() {
    bool searched = false;
    {
        std::lock_guard<std::mutex> lock(initializing_);
        if (!initialized_) {
            initialized_ = searched = true;
            found_ = Start();
        }
    }
    if (searched && !found_) MessageBoxW(nullptr, NotFoundText(search_).c_str(), L"Quillora", MB_OK | MB_ICONERROR);
    return found_;
}

bool Browser::Start() {
    search_ = FindBrowser();
    if (search_.executable.empty()) return false;
    pixelRatio_ = SystemPixelRatio();
    winsock_.Start();
    // The thread keeps this module loaded: it runs until the process ends.
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&Browser::Instance), &self);
    std::thread([this] { Supervise(); }).detach();
    return true;
}

void Browser::Supervise() {
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    FrameDecoder decoder;
    auto retry = kFirstRetry;
    for (;;) {
        const auto started = std::chrono::steady_clock::now();
        const std::wstring folder = ProfileFolder();
        Connection::Ended ended = Connection::Ended::Closed;
        if (auto link = process_.Start(search_, wire_, folder, pixelRatio_)) {
            Transport transport(std::move(link), wire_);
            ended = connection_.Run(
                transport,
                [&] {
                    // Another folder chosen while this browser started: it starts again there.
                    if (ProfileFolder() != folder) connection_.End();
                    // The windows pages open come as target events.
                    connection_.Send("Target.setDiscoverTargets", {{"discover", true}});
                    // Pages are made once their agent is known: their first request carries it.
                    browserSession_.Send("Browser.getVersion", Json::object(), [this](const Json* version) {
                        {
                            std::lock_guard<std::mutex> lock(lock_);
                            agentIdentity_ = AgentIdentityOf(version);
                        }
                        SetConnected(true);
                    });
                },
                [&](Message& message) { OnEvent(message, decoder); });
            SetConnected(false);
            // Before the link goes: its writer may be waiting for a browser that reads nothing.
            process_.Stop();
        }
        process_.Stop();
        if (ended == Connection::Ended::OtherWire) {
            // A browser without the binary form: spoken to in text from now on, at once.
            wire_ = Wire::Json;
            continue;
        }
        if (std::chrono::steady_clock::now() - started > kHealthyRun) retry = kFirstRetry;
        std::this_thread::sleep_for(retry);
        retry = std::min(retry * 2, kLongestRetry);
    }
}

void Browser::ChooseProfileFolder(std::wstring folder) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (folder == profileFolder_) return;
        profileFolder_ = std::move(folder);
    }
    connection_.End();
}

std::wstring Browser::ProfileFolder() {
    std::lock_guard<std::mutex> lock(lock_);
    return profileFolder_;
}

void Browser::SetConnected(bool connected) {
    std::vector<std::shared_ptr<ViewLink>> links;
    {
        std::lock_guard<std::mutex> lock(lock_);
        connected_ = connected;
        if (!connected) {
            sessions_.clear();
            startingPage_.clear();
        }
        links = links_;
    }
    for (const auto& link : links) link->Post(connected ? link->connected : link->lost);
}

void Browser::Register(const std::shared_ptr<ViewLink>& link) {
    std::lock_guard<std::mutex> lock(lock_);
    links_.push_back(link);
    if (connected_) link->Post(link->connected);
}

// The pages of a view that goes are closed with it, including one still being set up.
void Browser::Unregister(const ViewLink* link) {
    std::vector<std::string> targets;
    {
        std::lock_guard<std::mutex> lock(lock_);
        links_.erase(std::remove_if(links_.begin(), links_.end(), [&](const auto& held) { return held.get() == link; }),
                     links_.end());
        for (auto it = sessions_.begin(); it != sessions_.end();) {
            if (it->second.link.get() != link) {
                ++it;
                continue;
            }
            targets.push_back(it->second.session->target());
            it = sessions_.erase(it);
        }
    }
    for (const std::string& target : targets) CloseTarget(target);
}

std::shared_ptr<Session> Browser::Route(const std::string& session, const std::string& target,
                                        const std::shared_ptr<ViewLink>& link) {
    std::lock_guard<std::mutex> lock(lock_);
    if (std::find(links_.begin(), links_.end(), link) == links_.end()) return nullptr;
    auto routed = std::make_shared<Session>(connection_, session, target);
    sessions_[session] = RoutedPage{link, routed};
    link->screencast->OnPageCreated();
    return routed;
}

void Browser::PageGone(const std::string& session, const std::string& target) {
    std::shared_ptr<ViewLink> owner;
    {
        std::lock_guard<std::mutex> lock(lock_);
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
            if (it->first != session && it->second.session->target() != target) continue;
            owner = it->second.link;
            sessions_.erase(it);
            break;
        }
    }
    if (owner) owner->Post(owner->pageGone);
}

std::shared_ptr<Session> Browser::AttachRelay(const std::string& target, std::function<void(Message&)> sink) {
    const auto attached = browserSession_.Call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}});
    const std::string session = StringOf(Member(attached ? &*attached : nullptr, "sessionId"));
    if (session.empty()) return nullptr;
    std::lock_guard<std::mutex> lock(lock_);
    relays_[session] = std::move(sink);
    return PageSession(session, target);
}

void Browser::DetachRelay(const Session& session) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        relays_.erase(session.id());
    }
    browserSession_.Send("Target.detachFromTarget", {{"sessionId", session.id()}});
}

// A relay's messages are its own; its end is not its page's.
bool Browser::Relayed(const std::string& session, const std::string& method, const Json* params, Message& message) {
    std::function<void(Message&)> sink;
    {
        std::lock_guard<std::mutex> lock(lock_);
        const std::string& id = method == "Target.detachedFromTarget" ? StringOf(Member(params, "sessionId")) : session;
        const auto found = relays_.find(id);
        if (found == relays_.end()) return false;
        if (method == "Target.detachedFromTarget") return relays_.erase(found), true;
        sink = found->second;
    }
    sink(message);
    return true;
}

void Browser::OnEvent(Message& message, FrameDecoder& decoder) {
    reader_.Enter(__func__);
    const std::string session = StringOf(Member(&message.value(), "sessionId"));
    const std::string method = StringOf(Member(&message.value(), "method"));
    const Json* params = Member(&message.value(), "params");
    if (Relayed(session, method, params, message)) return;
    if (method == "Target.detachedFromTarget" || method == "Target.targetCrashed")
        return PageGone(StringOf(Member(params, "sessionId")), StringOf(Member(params, "targetId")));
    if (method == "Inspector.targetCrashed") return PageGone(session, {});
    if (session.empty()) return OnPageOpened(method, params);
    const RoutedPage routed = RouteOf(session);
    if (!routed.link) return;
    if (method == "Page.screencastFrame") return routed.link->screencast->OnFrame(routed.session, message, decoder);
    if (method == "Page.frameNavigated" && !Member(Member(params, "frame"), "parentId"))
        routed.link->screencast->OnDocumentCommitted(routed.session);
    if (method == "Runtime.bindingCalled" && StringOf(Member(params, "name")) == kScrolledBinding)
        return routed.link->screencast->OnScrolled(routed.session, decoder);
    // The view answers these; the page waits for it (the view releases a paused request).
    if (method == "Page.javascriptDialogOpening" || method == "Fetch.requestPaused" || method == "Fetch.authRequired")
        routed.session->Hold();
    if (method == "Page.javascriptDialogClosed") routed.session->Release();
    if (routed.link->hears && !routed.link->hears(method, params)) return;
    routed.link->Post([link = routed.link, session, method, copy = params ? *params : Json::object()] {
        if (link->event) link->event(session, method, copy);
    });
}

std::string Browser::TakeStartingPage() {
    std::lock_guard<std::mutex> lock(lock_);
    return std::exchange(startingPage_, {});
}

Browser::RoutedPage Browser::RouteOf(const std::string& session) {
    std::lock_guard<std::mutex> lock(lock_);
    auto found = sessions_.find(session);
    return found == sessions_.end() ? RoutedPage{} : found->second;
}

// A window a page opens is never shown: its opener's view hears of it (Page.windowOpen) and
// decides where its address goes.
void Browser::OnPageOpened(const std::string& method, const Json* params) {
    if (method != "Target.targetCreated") return;
    const Json* info = Member(params, "targetInfo");
    const std::string opener = StringOf(Member(info, "openerId"));
    bool openedByOurs = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Before the link is reported up no view has made a page: one announced then is the browser's.
        if (opener.empty()) {
            if (!connected_ && startingPage_.empty() && StringOf(Member(info, "type")) == "page")
                startingPage_ = StringOf(Member(info, "targetId"));
            return;
        }
        for (const auto& routed : sessions_) openedByOurs = openedByOurs || routed.second.session->target() == opener;
    }
    if (openedByOurs) CloseTarget(StringOf(Member(info, "targetId")));
}

}  // namespace browser

#include "engines/browser/browser.h"

#include <objbase.h>

#include <algorithm>
#include <chrono>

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

// A port nobody listens on now, for the developer tools' endpoint.
int FreeLoopbackPort() {
    Socket probe(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (!probe || bind(probe.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(probe.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return 0;
    return ntohs(address.sin_port);
}

void PostToView(const std::shared_ptr<ViewLink>& link, const std::function<void()>& task) {
    if (auto channel = link->channel.lock()) channel->Post(task);
}

}  // namespace

Browser& Browser::Instance() {
    // Never destroyed: its thread may still run while the process ends.
    static Browser* browser = new Browser;
    return *browser;
}

bool Browser::Initialize() {
    if (initialized_) return found_;
    initialized_ = true;
    search_ = FindBrowser();
    found_ = !search_.executable.empty();
    if (!found_) {
        MessageBoxW(nullptr, NotFoundText(search_).c_str(), L"Quillora", MB_OK | MB_ICONERROR);
        return false;
    }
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
        const int devtools = devtoolsWanted_ ? FreeLoopbackPort() : 0;
        Connection::Ended ended = Connection::Ended::Closed;
        if (auto link = process_.Start(search_, wire_, devtools)) {
            Transport transport(std::move(link), wire_);
            ended = connection_.Run(
                transport,
                [&] {
                    devtoolsPort_ = devtools;
                    // The windows pages open come as target events.
                    connection_.Send("Target.setDiscoverTargets", {{"discover", true}});
                    SetConnected(true);
                },
                [&](Message& message) { OnEvent(message, decoder); });
            devtoolsPort_ = 0;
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

void Browser::OpenDevtoolsPort() {
    if (devtoolsWanted_.exchange(true)) return;
    connection_.End();
}

void Browser::SetConnected(bool connected) {
    std::vector<std::shared_ptr<ViewLink>> links;
    {
        std::lock_guard<std::mutex> lock(lock_);
        connected_ = connected;
        if (!connected) sessions_.clear();
        links = links_;
    }
    for (const auto& link : links) PostToView(link, connected ? link->connected : link->lost);
}

void Browser::Register(const std::shared_ptr<ViewLink>& link) {
    std::lock_guard<std::mutex> lock(lock_);
    links_.push_back(link);
    if (connected_) PostToView(link, link->connected);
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
            targets.push_back(it->second.target);
            it = sessions_.erase(it);
        }
    }
    for (const std::string& target : targets) connection_.Send("Target.closeTarget", {{"targetId", target}});
}

bool Browser::Route(const std::string& session, const std::string& target, const std::shared_ptr<ViewLink>& link) {
    std::lock_guard<std::mutex> lock(lock_);
    if (std::find(links_.begin(), links_.end(), link) == links_.end()) return false;
    sessions_[session] = Session{link, target};
    return true;
}

void Browser::PageGone(const std::string& session, const std::string& target) {
    std::shared_ptr<ViewLink> owner;
    {
        std::lock_guard<std::mutex> lock(lock_);
        for (auto it = sessions_.begin(); it != sessions_.end(); ++it) {
            if (it->first != session && it->second.target != target) continue;
            owner = it->second.link;
            sessions_.erase(it);
            break;
        }
    }
    if (owner) PostToView(owner, owner->pageGone);
}

void Browser::OnEvent(Message& message, FrameDecoder& decoder) {
    const std::string session = StringOf(Member(&message.value(), "sessionId"));
    const std::string method = StringOf(Member(&message.value(), "method"));
    const Json* params = Member(&message.value(), "params");
    if (method == "Target.detachedFromTarget" || method == "Target.targetCrashed")
        return PageGone(StringOf(Member(params, "sessionId")), StringOf(Member(params, "targetId")));
    if (method == "Inspector.targetCrashed") return PageGone(session, {});
    if (session.empty()) return OnPageOpened(method, params);
    std::shared_ptr<ViewLink> link = LinkOf(session);
    if (!link) return;
    if (method == "Page.screencastFrame") return ShowFrame(link, session, message, decoder);
    // The view answers these; the page waits for it (the view releases a paused request).
    if (method == "Page.javascriptDialogOpening" || method == "Fetch.requestPaused" || method == "Fetch.authRequired")
        connection_.Hold(session);
    if (method == "Page.javascriptDialogClosed") connection_.Release(session);
    PostToView(link, [link, session, method, copy = params ? *params : Json::object()] {
        if (link->event) link->event(session, method, copy);
    });
}

std::shared_ptr<ViewLink> Browser::LinkOf(const std::string& session) {
    std::lock_guard<std::mutex> lock(lock_);
    auto found = sessions_.find(session);
    return found == sessions_.end() ? nullptr : found->second.link;
}

// A window a page opens is never shown: its opener's view hears of it (Page.windowOpen) and
// decides where its address goes.
void Browser::OnPageOpened(const std::string& method, const Json* params) {
    if (method != "Target.targetCreated") return;
    const Json* info = Member(params, "targetInfo");
    const std::string opener = StringOf(Member(info, "openerId"));
    if (opener.empty()) return;
    bool openedByOurs = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        for (const auto& routed : sessions_) openedByOurs = openedByOurs || routed.second.target == opener;
    }
    if (openedByOurs) connection_.Send("Target.closeTarget", {{"targetId", StringOf(Member(info, "targetId"))}});
}

void Browser::ShowFrame(const std::shared_ptr<ViewLink>& link, const std::string& session, Message& message,
                        FrameDecoder& decoder) {
    const Json* params = Member(&message.value(), "params");
    // Acknowledged whatever it holds, so that the next frame comes.
    const Json* ack = Member(params, "sessionId");
    if (ack && ack->is_number_integer()) connection_.Send("Page.screencastFrameAck", {{"sessionId", *ack}}, session);
    if (link->zoom != 1.0f) return CaptureFrame(link, session, decoder);
    auto frame = std::make_shared<Frame>();
    if (!decoder.Decode(message.BytesOf(Member(params, "data")), link->maxWidth, link->maxHeight, *frame))
        return;  // not a PNG, or larger than the view: dropped
    Deliver(link, std::move(frame));
}

// One screenshot at a time; changes meanwhile make one more once it has come.
void Browser::CaptureFrame(const std::shared_ptr<ViewLink>& link, const std::string& session, FrameDecoder& decoder) {
    if (link->capturing) {
        link->captureAgain = true;
        return;
    }
    const double zoom = link->zoom;
    const unsigned metrics = link->metricsSent;
    const Json clip = {
        {"x", 0}, {"y", 0}, {"width", link->maxWidth / zoom}, {"height", link->maxHeight / zoom}, {"scale", 1}};
    link->capturing = connection_.SendForMessage(
        "Page.captureScreenshot", {{"format", "png"}, {"clip", clip}}, session,
        [this, link, session, zoom, metrics, &decoder](Message* answer) {
            link->capturing = false;
            if (link->metricsSent != metrics) PostToView(link, link->metricsUndone);
            auto frame = std::make_shared<Frame>();
            const Json* result = answer ? Member(&answer->value(), "result") : nullptr;
            // A screenshot taken for another zoom would stay on screen over the newer frames.
            if (result && link->zoom == zoom &&
                decoder.Decode(answer->BytesOf(Member(result, "data")), link->maxWidth, link->maxHeight, *frame))
                Deliver(link, std::move(frame));
            if (link->captureAgain) {
                link->captureAgain = false;
                if (result) CaptureFrame(link, session, decoder);
            }
        });
}

void Browser::Deliver(const std::shared_ptr<ViewLink>& link, std::shared_ptr<Frame> frame) {
    {
        std::lock_guard<std::mutex> lock(link->frameLock);
        const bool waiting = link->pendingFrame != nullptr;
        link->pendingFrame = std::move(frame);
        if (waiting) return;  // the task already posted shows this newer frame
    }
    PostToView(link, [link] {
        std::shared_ptr<Frame> newest;
        {
            std::lock_guard<std::mutex> lock(link->frameLock);
            newest.swap(link->pendingFrame);
        }
        if (newest) link->frame(*newest);
    });
}

}  // namespace browser

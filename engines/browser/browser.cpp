#include "engines/browser/browser.h"

#include <algorithm>
#include <chrono>
#include <utility>

#include "engine/handles.h"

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

std::shared_ptr<ViewLink> ViewLink::Create(std::weak_ptr<Channel> channel, PageListener& listener, Hearing hearing) {
    std::shared_ptr<ViewLink> link(new ViewLink(std::move(channel), listener, std::move(hearing)));
    std::weak_ptr<ViewLink> weak = link;
    link->screencast_ = std::make_shared<Screencast>(
        [weak] {
            if (auto held = weak.lock()) held->Post([](PageListener& view) { view.OnFrameReady(); });
        },
        [weak] {
            if (auto held = weak.lock()) held->Post([](PageListener& view) { view.OnMetricsUndone(); });
        });
    return link;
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
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(&NotFoundText), &self);
    std::thread([this] { Supervise(); }).detach();
    return true;
}

void Browser::Supervise() {
    const ComApartment com(COINIT_MULTITHREADED);  // WIC decodes frames of other kinds
    FrameDecoder decoder;
    decoder_ = &decoder;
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
                    // A page's crash comes as a target event; the windows pages open are held for their views.
                    browserSession().Send("Target.setDiscoverTargets", {{"discover", true}});
                    browserSession().Send("Target.setAutoAttach", WindowAutoAttach());
                    // The first view's page is made while the host makes its windows.
                    sparePage_.Make();
                    // Pages are made once their agent is known: their first request carries it.
                    browserSession().Send("Browser.getVersion", Json::object(), [this](const Json* version) {
                        {
                            std::lock_guard<std::mutex> lock(lock_);
                            agentIdentity_ = AgentIdentityOf(version);
                        }
                        SetConnected(true);
                    });
                },
                [&](Message& message) { OnEvent(message); });
            SetConnected(false);
            sparePage_.OnLinkEnded();
            heldPages_.OnLinkEnded();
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
        links = links_;
    }
    for (const auto& link : links)
        link->Post([connected](PageListener& listener) { connected ? listener.OnConnected() : listener.OnLost(); });
}

void Browser::Register(const std::shared_ptr<ViewLink>& link) {
    std::lock_guard<std::mutex> lock(lock_);
    links_.push_back(link);
    if (connected_) link->Post([](PageListener& listener) { listener.OnConnected(); });
}

void Browser::Unregister(const ViewLink* link) {
    std::lock_guard<std::mutex> lock(lock_);
    links_.erase(std::remove_if(links_.begin(), links_.end(), [&](const auto& held) { return held.get() == link; }),
                 links_.end());
}

std::shared_ptr<Session> Browser::Route(const std::string& session, const std::string& target,
                                        const std::shared_ptr<ViewLink>& link) {
    std::lock_guard<std::mutex> lock(lock_);
    if (std::find(links_.begin(), links_.end(), link) == links_.end()) return nullptr;
    auto routed = connection_.Open(session, target, PageHandlers(link, false));
    if (routed) link->screencast().OnPageCreated();
    return routed;
}

Session::Handlers Browser::PageHandlers(const std::shared_ptr<ViewLink>& link, bool frame) {
    std::weak_ptr<ViewLink> weak = link;
    return {[this, weak, frame](const std::shared_ptr<Session>& page, Message& message) {
                if (auto held = weak.lock()) OnPageMessage(held, page, frame, message);
            },
            [weak, frame](const std::string& session) {
                auto held = weak.lock();
                if (!held) return;
                if (frame)
                    held->Post([session](PageListener& listener) { listener.OnFrameDetached(session); });
                else
                    held->Post([](PageListener& listener) { listener.OnPageGone(); });
            }};
}

void Browser::AttachFrame(const std::shared_ptr<ViewLink>& link, const Json* params) {
    const std::string id = StringOf(Member(params, "sessionId"));
    const std::string target = StringOf(Member(Member(params, "targetInfo"), "targetId"));
    auto frame = connection_.Open(id, target, PageHandlers(link, true));
    if (!frame) return;
    // The view sets the frame up as it does its page, then lets it run: its first document and
    // requests already meet the view's settings.
    link->Post([frame](PageListener& listener) { listener.OnFrameAttached(frame); });
}

void Browser::ClosePage(Session& page) {
    page.Leave();
    CloseTarget(page.target());
}

std::shared_ptr<Session> Browser::AttachRelay(const std::string& target, std::function<void(Message&)> sink) {
    const auto attached = browserSession().Call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}});
    const std::string session = StringOf(Member(attached ? &*attached : nullptr, "sessionId"));
    return connection_.Open(session, target,
                            {[sink](const std::shared_ptr<Session>&, Message& message) { sink(message); }, {}});
}

void Browser::Detach(Session& session) {
    session.Leave();
    browserSession().Send("Target.detachFromTarget", {{"sessionId", session.id()}});
}

// The browser's own events: a page's crash, and the pages made.
void Browser::OnEvent(Message& message) {
    reader_.Enter(__func__);
    const std::string method = StringOf(Member(&message.value(), "method"));
    const Json* params = Member(&message.value(), "params");
    if (method == "Target.targetCrashed")
        return connection_.EndSession(connection_.SessionOn(StringOf(Member(params, "targetId"))));
    if (method == "Target.attachedToTarget") heldPages_.OnAttached(message);
}

void Browser::OnPageMessage(const std::shared_ptr<ViewLink>& held, const std::shared_ptr<Session>& page, bool frame,
                            Message& message) {
    reader_.Enter(__func__);
    const std::string method = StringOf(Member(&message.value(), "method"));
    const Json* params = Member(&message.value(), "params");
    if (method == "Inspector.targetCrashed") return connection_.EndSession(page->id());
    // The page's own frames in other processes; a window it opened is news for the view.
    if (method == "Target.attachedToTarget" && StringOf(Member(Member(params, "targetInfo"), "type")) != "page")
        return AttachFrame(held, params);
    const ViewLink& link = *held;
    if (!frame && method == "Page.screencastFrame") return link.screencast().OnFrame(page, message, *decoder_);
    if (!frame && method == "Page.frameNavigated" && !Member(Member(params, "frame"), "parentId"))
        link.screencast().OnDocumentCommitted(page);
    if (!frame && method == "Runtime.bindingCalled" && StringOf(Member(params, "name")) == kScrolledBinding)
        return link.screencast().OnScrolled(page, *decoder_);
    // The view answers these; the page waits for it until the view has handled the event.
    std::shared_ptr<Session::Hold> hold;
    if (method == "Page.javascriptDialogOpening" || method == "Fetch.requestPaused" || method == "Fetch.authRequired")
        hold = std::make_shared<Session::Hold>(page->HoldPage());
    if (!link.Hears(method, params)) return;
    link.Post([hold, session = page, method, copy = params ? *params : Json::object()](PageListener& listener) {
        listener.OnEvent(session, method, copy);
    });
}

}  // namespace browser

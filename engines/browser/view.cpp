#include "engines/browser/view.h"

#include <algorithm>
#include <cstring>

#include "engines/browser/clipboard.h"
#include "engines/browser/cookies.h"
#include "engines/browser/script_values.h"
#include "engines/common/utf.h"
#include "page_scripts.h"

namespace browser {
namespace {

// A number the page gave, as an int: beyond an int's range (or not a number) converting is undefined.
int ClampedInt(double value) {
    constexpr double kLargest = 1 << 24;  // far beyond any screen
    if (!(value == value)) return 0;
    return static_cast<int>(std::clamp(value, -kLargest, kLargest));
}

}  // namespace

std::unique_ptr<View> View::Create(wkeWebView handle, Browser& browser) {
    std::unique_ptr<View> view(new View(handle, browser));
    view->channel_ = Channel::Create();
    if (!view->channel_) return nullptr;
    View* self = view.get();
    auto link = ViewLink::Create(view->channel_);
    link->connected = [self] { self->Attach(); };
    link->lost = [self] { self->OnLost(); };
    link->pageGone = [self] { self->OnPageGone(); };
    link->frameReady = [self] { self->ShowFrame(); };
    link->metricsUndone = [self] { self->ApplySize(); };
    link->frameAttached = [self](const std::shared_ptr<Session>& frame) { self->OnFrameAttached(frame); };
    link->frameDetached = [self](const std::string& session) { self->OnFrameDetached(session); };
    link->event = [self](const std::string& session, const std::string& method, const Json& params) {
        self->OnPageEvent(session, method, params);
    };
    link->hears = &View::Hears;
    view->link_ = link;
    view->ApplyScale();
    view->Resize(0, 0);
    browser.Register(link);
    return view;
}

// A page still being set up is closed once attached (it is not routed to a view that went).
View::~View() {
    *alive_ = false;
    CloseDevtools();
    if (page_) browser_.ClosePage(*page_);
    browser_.Unregister(link_.get());
    DisposeContext();
    channel_->Close();
}

// Makes the page: a target, then a session on it; the state the host set goes to it once attached.
void View::Attach() {
    if (attaching_ || page_) return;
    if (context_.empty() && !proxy_.empty()) return MakeContextThenAttach();
    attaching_ = true;
    const PageRequest request{&browser_, channel_, link_, this, generation_};
    Json page = {{"url", "about:blank"}, {"newWindow", true}, {"focus", false}};
    if (!context_.empty()) page["browserContextId"] = context_;
    const bool sent =
        browser_.browserSession().Send("Target.createTarget", std::move(page), [request](const Json* created) {
            const std::string target = StringOf(Member(created, "targetId"));
            if (target.empty()) return request.Abandon();
            request.AttachTo(target);
        });
    if (!sent) attaching_ = false;
}

// On the reader's thread: it reads nothing of the view's but what it was given.
void View::PageRequest::AttachTo(const std::string& target) const {
    const PageRequest request = *this;
    const bool sent = browser->browserSession().Send(
        "Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, [request, target](const Json* attached) {
            const std::string id = StringOf(Member(attached, "sessionId"));
            auto held = request.channel.lock();
            auto link = request.link.lock();
            std::shared_ptr<Session> session =
                id.empty() || !held || !link ? nullptr : request.browser->Route(id, target, link);
            if (!session) {
                // The view went away meanwhile: its page goes too.
                request.browser->CloseTarget(target);
                return request.Abandon();
            }
            held->Post([view = request.view, session, generation = request.generation] {
                view->OnAttached(session, generation);
            });
        });
    if (!sent) Abandon();
}

void View::PageRequest::Abandon() const {
    if (auto held = channel.lock()) held->Post([view = view] { view->attaching_ = false; });
}

void View::OnAttached(const std::shared_ptr<Session>& session, unsigned generation) {
    thread_.Enter(__func__);
    attaching_ = false;
    if (generation != generation_) return;  // that browser is gone
    page_ = session;
    Send("Page.enable", Json::object());
    EnablePageEvents();
    ApplySize();
    ApplyBackground();
    ApplyFocus();
    if (!cookieEnabled) SetCookiesEnabled(false);
    ApplyUserAgent();
    ApplyBehaviour();
    NavigateOnceReady();
    if (awake) Wake();
    OpenDevtools();
}

// The browser starts a navigation at once, while the renderer may not yet have taken the commands
// before it: a document made then would lack the page-event script (its first title unheard) and
// settings. The renderer answers this evaluation only after all of them.
void View::NavigateOnceReady() {
    pageReady_ = false;
    const unsigned generation = generation_;
    SendThen("Runtime.evaluate", {{"expression", "0"}}, [this, generation](const Json*) {
        if (generation != generation_ || !page_) return;
        pageReady_ = true;
        if (!address_.empty()) StartNavigation();
    });
}

void View::OnLost() {
    ++generation_;
    CloseDevtools();
    mainFrameLoading_ = false;
    navigationWaiting_ = !address_.empty();  // the new page loads it again
    pageReady_ = false;
    screencasting_ = false;
    link_->screencast->SetRunning(false);
    page_.reset();
    context_.clear();  // the browser's contexts go with it
    attaching_ = false;
}

// The page crashed or was closed from outside: a new one takes its place.
void View::OnPageGone() {
    if (page_) browser_.CloseTarget(page_->target());
    DisposeContext();
    OnLost();
    Attach();
}

void View::Send(const char* method, Json params) {
    thread_.Enter(__func__);
    if (page_) page_->Send(method, std::move(params));
}

bool View::SendInput(const char* method, Json params) {
    thread_.Enter(__func__);
    return page_ && page_->Send(method, std::move(params));
}

void View::SendThen(const char* method, Json params, std::function<void(const Json* result)> then,
                    WhenLinkEnds whenLinkEnds) {
    thread_.Enter(__func__);
    if (!page_) return;
    std::weak_ptr<Channel> channel = channel_;
    page_->Send(method, std::move(params), [channel, then, session = page_, whenLinkEnds](const Json* result) {
        auto held = channel.lock();
        if (!held || (!result && whenLinkEnds == WhenLinkEnds::Drop && !session->linked())) return;
        std::optional<Json> copy;
        if (result) copy = *result;
        held->Post([then, copy] { then(copy ? &*copy : nullptr); });
    });
}

// The host's load replaces whatever its last one would have carried.
void View::Navigate(std::string address) {
    pendingPost_.reset();
    pendingHtml_.reset();
    Load(std::move(address));
}

// The browser holds the document's request before the navigation starts, when it must.
void View::Load(std::string address) {
    ApplyInterception();
    address_ = std::move(address);
    navigationWaiting_ = true;
    StartNavigation();
}

// A navigation the browser refuses at once (no such file, a bad address) fails here; one that
// starts is followed by the page's events.
void View::StartNavigation() {
    if (!page_ || !pageReady_) return;
    navigationWaiting_ = false;
    navigationFailed_ = false;
    mainFrameLoading_ = true;
    nextNavigationType_ = WKE_NAVIGATION_OTHER;  // the host's load, whatever the page asked before
    // Cut short by the link's end, the navigation is made again on the page that replaces this one:
    // no failure to report.
    SendThen(
        "Page.navigate", {{"url", address_}}, [this](const Json* result) { OnNavigateReply(result); },
        WhenLinkEnds::Drop);
}

// An address the browser could not load shows its error page.
View::LoadingState View::Loading() {
    LoadingState state;
    // From the moment the host asks for a load it is what the state describes, not the old
    // document: not the browser's empty first one while the page is being made, nor one the
    // browser may not even answer for while the new one's server keeps it waiting.
    if (navigationWaiting_ || mainFrameLoading_) {
        state.loading = true;
        return state;
    }
    const auto value = Evaluate("[document.readyState, location.protocol]");
    if (!value || !value->is_array() || value->size() != 2) return state;
    const std::string readiness = StringOf(&(*value)[0]);
    state.failed = navigationFailed_ || StringOf(&(*value)[1]) == "chrome-error:";
    state.completed = readiness == "complete";
    state.loading = !state.completed;
    state.succeeded = state.completed && !state.failed;
    state.documentReady = readiness == "interactive" || state.completed;
    return state;
}

bool View::UserActivationActive() {
    const auto value = Evaluate("navigator.userActivation.isActive");
    return value && value->is_boolean() && value->get<bool>();
}

bool View::History(Json& entries, int& current) {
    const auto result = Call("Page.getNavigationHistory", Json::object());
    const Json* list = result ? Member(&*result, "entries") : nullptr;
    if (!list || !list->is_array()) return false;
    entries = *list;
    current = static_cast<int>(IntegerOf(Member(&*result, "currentIndex"), -1));
    if (entries.size() > 1 && StringOf(Member(&entries[0], "url")) == "about:blank") {
        entries.erase(entries.begin());
        --current;
    }
    return current >= 0 && current < static_cast<int>(entries.size());
}

std::optional<Json> View::HistoryEntry(int step) {
    Json entries;
    int current = 0;
    if (!History(entries, current)) return std::nullopt;
    const int target = current + step;
    if (target < 0 || target >= static_cast<int>(entries.size())) return std::nullopt;
    return entries[static_cast<std::size_t>(target)];
}

bool View::CanGo(int step) { return HistoryEntry(step).has_value(); }

bool View::Go(int step) {
    const auto entry = HistoryEntry(step);
    const Json* id = entry ? Member(&*entry, "id") : nullptr;
    if (!id || !id->is_number_integer()) return false;
    nextNavigationType_ = WKE_NAVIGATION_BACK_FORWARD;
    Send("Page.navigateToHistoryEntry", {{"entryId", *id}});
    return true;
}

const std::string& View::Url() {
    if (const auto entry = HistoryEntry(0)) url_ = StringOf(Member(&*entry, "url"));
    return url_;
}

void View::Reload() {
    nextNavigationType_ = WKE_NAVIGATION_RELOAD;
    Send("Page.reload", Json::object());
}

void View::StopLoading() { Send("Page.stopLoading", Json::object()); }

const char* View::Source() {
    const auto value = Evaluate("document.documentElement ? document.documentElement.outerHTML : ''");
    source_ = StringOf(value ? &*value : nullptr);
    return source_.c_str();
}

bool View::ContentSize(double& contentWidth, double& contentHeight) {
    const auto result = Call("Page.getLayoutMetrics", Json::object());
    const Json* size = result ? Member(&*result, "cssContentSize") : nullptr;
    if (!size) return false;
    contentWidth = NumberOf(Member(size, "width"));
    contentHeight = NumberOf(Member(size, "height"));
    return true;
}

int View::ContentWidth() {
    double w = 0, h = 0;
    return ContentSize(w, h) ? static_cast<int>(w) : width;
}

int View::ContentHeight() {
    double w = 0, h = 0;
    return ContentSize(w, h) ? static_cast<int>(h) : height;
}

void View::Resize(int newWidth, int newHeight) {
    width = newWidth;
    height = newHeight;
    image.Resize(newWidth, newHeight);
    link_->screencast->SetBounds(image.width(), image.height());
    ApplySize();
}

// After new metrics the page's last frame may never come: the browser drops frames while two
// wait for their acknowledgement, and a page that then stops changing sends nothing more (or,
// drawn at a scale its frames do not fit, sends nothing at all). Started again, the screencast
// sends the page as it is now.
void View::ApplySize() {
    link_->screencast->MetricsSent();
    Send("Emulation.setDeviceMetricsOverride", DeviceMetrics());
    if (!screencasting_) return;
    Send("Page.stopScreencast", Json::object());
    ApplyScreencast();
}

void View::SetTransparent(bool value) {
    transparent = value;
    ApplyBackground();
}

void View::ApplyBackground() {
    link_->screencast->SetTransparent(transparent);
    Json color = Json::object();
    if (transparent) color["color"] = ClearBackground();
    Send("Emulation.setDefaultBackgroundColorOverride", std::move(color));
}

void View::SetFocused(bool focused) {
    focused_ = focused;
    ApplyFocus();
}

// Each page has a headless window of its own, made without the focus: the page has the focus
// while the host's window has it, and only then.
void View::ApplyFocus() { Send("Emulation.setFocusEmulationEnabled", {{"enabled", focused_}}); }

View::LentFocus::LentFocus(View& view) : view_(view), lent_(!view.focused_ && !view.focusLent_) {
    if (!lent_) return;
    view_.focusLent_ = true;
    view_.Send("Emulation.setFocusEmulationEnabled", {{"enabled", true}});
}

View::LentFocus::~LentFocus() {
    if (!lent_) return;
    view_.focusLent_ = false;
    view_.ApplyFocus();
}

std::optional<Json> View::Call(const char* method, Json params) {
    if (!page_) return std::nullopt;
    return page_->Call(method, std::move(params));
}

std::optional<Json> View::Evaluate(const char* expression) {
    auto result = Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
    const Json* value = result ? Member(Member(&*result, "result"), "value") : nullptr;
    if (!value) return std::nullopt;
    return *value;
}

wkeJsValue View::RunScript(const std::string& script) {
    const auto result =
        Call("Runtime.evaluate", {{"expression", script}, {"returnByValue", true}, {"awaitPromise", true}});
    return result ? browser_.scriptValues().Keep(ScriptValueOf(&*result)) : 0;
}

wkeJsValue View::RunScriptInFrame(wkeWebFrameHandle frame, const std::string& script) {
    thread_.Enter(__func__);
    if (frame == kMainFrame) return RunScript(script);
    const PageFrames::Context* world = frames_.MainWorldOf(frame);
    if (!world) return 0;
    const auto result = world->session->Call(
        "Runtime.evaluate",
        {{"expression", script}, {"contextId", world->id}, {"returnByValue", true}, {"awaitPromise", true}});
    return result ? browser_.scriptValues().Keep(ScriptValueOf(&*result)) : 0;
}

const char* View::FrameUrl(wkeWebFrameHandle frame) {
    if (frame == kMainFrame) return Url().c_str();
    const std::string* url = frames_.UrlOf(frame);
    return url ? url->c_str() : nullptr;
}

// A line without a name=value pair first sets nothing.
void View::SetCookie(const std::string& url, const std::string& line) {
    if (auto parameters = CookieParameters(url.empty() ? Url() : url, line)) Send("Network.setCookie", *parameters);
}

// The cookies the page's address would send, read from the browser (bounded wait).
const std::string& View::Cookies() {
    cookies_.clear();
    const std::string& address = Url();
    if (address.empty()) return cookies_;
    const auto result = Call("Network.getCookies", {{"urls", {address}}});
    cookies_ = CookieLine(result ? &*result : nullptr);
    return cookies_;
}

// Waited for (bounded), as a navigation sent right after it could still meet the old setting.
void View::SetCookiesEnabled(bool enabled) {
    cookieEnabled = enabled;
    Call("Emulation.setDocumentCookieDisabled", {{"disabled", !enabled}});
}

void View::SetUserAgent(const std::string& agent) {
    userAgent = agent;
    ApplyUserAgent();
}

// The host's agent, else the browser's as a browser in a window tells it; either with the
// browser's client hints.
void View::ApplyUserAgent() {
    const AgentIdentity identity = browser_.agentIdentity();
    const std::string& agent = userAgent.empty() ? identity.agent : userAgent;
    if (agent.empty()) return;
    Json parameters = {{"userAgent", agent}};
    if (!identity.metadata.is_null()) parameters["userAgentMetadata"] = identity.metadata;
    Send("Emulation.setUserAgentOverride", std::move(parameters));
}

// The agent the host set, or else the browser's own.
const char* View::UserAgent() {
    if (!userAgent.empty()) return userAgent.c_str();
    const auto value = Evaluate("navigator.userAgent");
    browserUserAgent_ = StringOf(value ? &*value : nullptr);
    return browserUserAgent_.c_str();
}

void View::EditingCommand(const char* command) {
    const LentFocus focus(*this);
    Send("Input.dispatchKeyEvent", {{"type", "rawKeyDown"}, {"commands", {command}}});
    Send("Input.dispatchKeyEvent", {{"type", "keyUp"}});
}

void View::SetMediaVolume(float value) {
    volume = value >= 1.0f ? 1.0f : value > 0.0f ? value : 0.0f;
    ApplyMediaVolume();
}

void View::ApplyMediaVolume() {
    if (!engineContext_) return;
    Send("Runtime.evaluate",
         {{"expression", "quilloraMedia.setVolume(" + std::to_string(volume) + ")"}, {"contextId", engineContext_}});
}

void View::CollapseSelection() {
    constexpr const char* kCollapse =
        "(() => { const e = document.activeElement;"
        " if (e && typeof e.selectionEnd === 'number' && e.selectionEnd !== null)"
        " e.setSelectionRange(e.selectionEnd, e.selectionEnd);"
        " else if (getSelection().rangeCount) getSelection().collapseToEnd(); return true; })()";
    if (!EvaluateInEngineWorld(kCollapse)) Evaluate(kCollapse);
}

void View::ApplyCursor() const {
    static const std::pair<wkeCursorType, LPCWSTR> kSystemCursors[] = {
        {kWkeCursorCross, IDC_CROSS},
        {kWkeCursorHand, IDC_HAND},
        {kWkeCursorIBeam, IDC_IBEAM},
        {kWkeCursorWait, IDC_WAIT},
        {kWkeCursorHelp, IDC_HELP},
        {kWkeCursorSizeWestEast, IDC_SIZEWE},
        {kWkeCursorSizeNorthSouth, IDC_SIZENS},
        {kWkeCursorSizeNortheastSouthwest, IDC_SIZENESW},
        {kWkeCursorSizeNorthwestSoutheast, IDC_SIZENWSE},
        {kWkeCursorSizeAll, IDC_SIZEALL},
        {kWkeCursorNotAllowed, IDC_NO},
        {kWkeCursorProgress, IDC_APPSTARTING},
    };
    if (cursor_ == kWkeCursorNone) return void(SetCursor(nullptr));
    LPCWSTR shape = IDC_ARROW;
    for (const auto& [type, system] : kSystemCursors)
        if (type == cursor_) shape = system;
    SetCursor(LoadCursorW(nullptr, shape));
}

// The page tells its cursor after the move that changed it: with the pointer still over the
// view's window, the cursor changes at once rather than at the next move.
void View::SetPageCursor(wkeCursorType cursor) {
    if (cursor == cursor_) return;
    cursor_ = cursor;
    POINT at{};
    if (!host || !GetCursorPos(&at)) return;
    const HWND under = WindowFromPoint(at);
    if (under == host || IsChild(host, under)) ApplyCursor();
}

void View::CopyToClipboard(const char* command) {
    const LentFocus focus(*this);
    const auto copied = EvaluateInEngineWorld(std::string("quilloraClipboard.run('") + command + "')");
    if (!copied) return EditingCommand(command);  // the browser's own, without the system's clipboard
    if (copied->is_string()) WriteClipboardText(host, engines::Utf8ToUtf16(copied->get<std::string>()));
}

void View::FillBrowserClipboard() {
    const std::wstring text = ReadClipboardText(host).value_or(std::wstring());
    EvaluateInEngineWorld("quilloraClipboard.fill(" + Json(engines::Utf16ToUtf8(text)).dump() + ")");
}

void View::Paste() {
    const LentFocus focus(*this);
    FillBrowserClipboard();
    EditingCommand("paste");
}

void View::SetEditable(bool editable) {
    RunScript(editable ? "document.designMode='on'" : "document.designMode='off'");
}

void View::Sleep() {
    awake = false;
    ApplyScreencast();
}

void View::Wake() {
    awake = true;
    ApplyScreencast();
}

const wchar_t* View::Title() {
    const auto value = Evaluate("document.title");
    title_ = engines::Utf8ToUtf16(StringOf(value ? &*value : nullptr));
    return title_.c_str();
}

wkeRect View::CaretRect() {
    wkeRect caret{};
    const auto result = Evaluate(scripts::kCaret);
    const Json* value = result ? &*result : nullptr;
    if (!value || !value->is_array() || value->size() != 4) return caret;
    // The page answers in CSS pixels; the host places the input method in the view's.
    const double scale = DevicePixelsPerCss();
    caret.x = ClampedInt(NumberOf(&(*value)[0]) * scale);
    caret.y = ClampedInt(NumberOf(&(*value)[1]) * scale);
    caret.w = ClampedInt(NumberOf(&(*value)[2]) * scale);
    caret.h = ClampedInt(NumberOf(&(*value)[3]) * scale);
    return caret;
}

bool View::TakeCharacter(unsigned unit, std::wstring& text) {
    const auto c = static_cast<wchar_t>(unit);
    if (IS_HIGH_SURROGATE(c)) {
        pendingHighSurrogate_ = c;
        return false;
    }
    text.clear();
    if (IS_LOW_SURROGATE(c)) {
        if (!pendingHighSurrogate_) return false;
        text += pendingHighSurrogate_;
    }
    pendingHighSurrogate_ = 0;
    text += c;
    return true;
}

// Only what changed is copied, and the host told of just that.
void View::ShowFrame() {
    RECT changed{};
    // Taken whatever comes of it: the next frame is announced only once this one is.
    if (!link_->screencast->CopyInto(image, changed) || !page_) return;
    const engines::Subscription& paint = subscriptions[engines::kPaintUpdatedEvent];
    if (!paint.routine) return;
    reinterpret_cast<engines::PaintUpdatedRoutine>(paint.routine)(handle_, paint.param, image.dc(), changed.left,
                                                                  changed.top, changed.right - changed.left,
                                                                  changed.bottom - changed.top);
}

}  // namespace browser

#include "engines/browser/view.h"

#include <algorithm>
#include <cstring>

#include "engines/browser/cookies.h"
#include "engines/browser/script_values.h"
#include "engines/common/utf.h"

namespace browser {
namespace {

constexpr const char* kCaretScript = R"((() => {
  const e = document.activeElement;
  if (!e || e === document.body) return null;
  const s = getSelection();
  if (s && s.rangeCount && e.isContentEditable) {
    const r = s.getRangeAt(0).getClientRects()[0];
    if (r) return [r.left, r.top, Math.max(1, r.width), r.height];
  }
  const b = e.getBoundingClientRect();
  return [b.left, b.top, b.width, b.height];
})())";

// The rows and columns where two images of the same size differ; empty when they do not.
RECT ChangedRect(const std::uint32_t* before, const std::uint32_t* after, int width, int height) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * 4;
    auto rowDiffers = [&](int row) {
        return std::memcmp(before + static_cast<std::size_t>(row) * width,
                           after + static_cast<std::size_t>(row) * width, rowBytes) != 0;
    };
    int top = 0;
    while (top < height && !rowDiffers(top)) ++top;
    if (top == height) return RECT{};
    int bottom = height;
    while (bottom > top && !rowDiffers(bottom - 1)) --bottom;
    int left = width;
    int right = 0;
    for (int row = top; row < bottom; ++row) {
        const std::uint32_t* a = before + static_cast<std::size_t>(row) * width;
        const std::uint32_t* b = after + static_cast<std::size_t>(row) * width;
        int x = 0;
        while (x < left && a[x] == b[x]) ++x;
        left = std::min(left, x);
        int end = width;
        while (end > right && a[end - 1] == b[end - 1]) --end;
        right = std::max(right, end);
    }
    return RECT{left, top, right, bottom};
}

}  // namespace

std::unique_ptr<View> View::Create(wkeWebView handle) {
    std::unique_ptr<View> view(new View(handle));
    view->channel_ = Channel::Create();
    if (!view->channel_) return nullptr;
    View* self = view.get();
    auto link = std::make_shared<ViewLink>();
    link->channel = view->channel_;
    link->connected = [self] { self->Attach(); };
    link->lost = [self] { self->OnLost(); };
    link->pageGone = [self] { self->OnPageGone(); };
    link->frame = [self](const Frame& frame) { self->ShowFrame(frame); };
    link->metricsUndone = [self] { self->ApplySize(); };
    link->event = [self](const std::string& session, const std::string& method, const Json& params) {
        self->OnPageEvent(session, method, params);
    };
    view->link_ = link;
    view->Resize(0, 0);
    Browser::Instance().Register(link);
    return view;
}

// Unregistering closes the view's page, even one still being set up.
View::~View() {
    *alive_ = false;
    Browser::Instance().Unregister(link_.get());
    DisposeContext();
    channel_->Close();
}

// Makes the page: a target, then a session on it; the state the host set goes to it once attached.
void View::Attach() {
    if (attaching_ || !session_.empty()) return;
    if (context_.empty() && !proxy_.empty()) return MakeContextThenAttach();
    attaching_ = true;
    Connection& connection = Browser::Instance().connection();
    std::weak_ptr<Channel> channel = channel_;
    std::weak_ptr<ViewLink> weakLink = link_;
    View* self = this;
    const unsigned generation = generation_;
    auto abandon = [channel, self] {
        if (auto held = channel.lock()) held->Post([self] { self->attaching_ = false; });
    };
    Json page = {{"url", "about:blank"}, {"newWindow", true}, {"focus", false}};
    if (!context_.empty()) page["browserContextId"] = context_;
    const bool sent = connection.Send(
        "Target.createTarget", std::move(page), {},
        [&connection, channel, weakLink, self, generation, abandon](const Json* created) {
            const std::string target = StringOf(Member(created, "targetId"));
            if (target.empty()) return abandon();
            const bool attachSent = connection.Send(
                "Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, {},
                [&connection, channel, weakLink, self, generation, target, abandon](const Json* attached) {
                    const std::string session = StringOf(Member(attached, "sessionId"));
                    auto held = channel.lock();
                    auto link = weakLink.lock();
                    if (session.empty() || !held || !link || !Browser::Instance().Route(session, target, link)) {
                        // The view went away meanwhile: its page goes too.
                        connection.Send("Target.closeTarget", {{"targetId", target}});
                        return abandon();
                    }
                    held->Post([self, target, session, generation] { self->OnAttached(target, session, generation); });
                });
            if (!attachSent) abandon();
        });
    if (!sent) attaching_ = false;
}

void View::OnAttached(const std::string& target, const std::string& session, unsigned generation) {
    attaching_ = false;
    if (generation != generation_) return;  // that browser is gone
    target_ = target;
    session_ = session;
    Send("Page.enable", Json::object());
    EnablePageEvents();
    ApplySize();
    ApplyBackground();
    ApplyFocus();
    if (!cookieEnabled) SetCookiesEnabled(false);
    SetUserAgent(userAgent);
    ApplyBehaviour();
    if (!address_.empty()) Navigate(address_);
    if (awake) Wake();
    OpenDevtools();
}

void View::OnLost() {
    ++generation_;
    target_.clear();
    session_.clear();
    context_.clear();  // the browser's contexts go with it
    attaching_ = false;
}

// The page crashed or was closed from outside: a new one takes its place.
void View::OnPageGone() {
    if (!target_.empty()) Browser::Instance().connection().Send("Target.closeTarget", {{"targetId", target_}});
    DisposeContext();
    OnLost();
    Attach();
}

void View::Send(const char* method, Json params) {
    if (!session_.empty()) Browser::Instance().connection().Send(method, std::move(params), session_);
}

bool View::SendInput(const char* method, Json params) {
    if (session_.empty()) return false;
    return Browser::Instance().connection().Send(method, std::move(params), session_);
}

void View::SendThen(const char* method, Json params, std::function<void(const Json* result)> then) {
    if (session_.empty()) return;
    std::weak_ptr<Channel> channel = channel_;
    Browser::Instance().connection().Send(method, std::move(params), session_, [channel, then](const Json* result) {
        auto held = channel.lock();
        if (!held) return;
        std::optional<Json> copy;
        if (result) copy = *result;
        held->Post([then, copy] { then(copy ? &*copy : nullptr); });
    });
}

// A navigation the browser refuses at once (no such file, a bad address) fails here; one that
// starts is followed by the page's events.
void View::Navigate(std::string address) {
    address_ = std::move(address);
    if (session_.empty()) return;
    navigationFailed_ = false;
    SendThen("Page.navigate", {{"url", address_}}, [this](const Json* result) { OnNavigateReply(result); });
}

// An address the browser could not load shows its error page.
View::LoadingState View::Loading() {
    LoadingState state;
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
    link_->maxWidth = image.width();
    link_->maxHeight = image.height();
    ApplySize();
}

// The screencast may send nothing after a change of a zoomed page's metrics: started again, it
// sends the page as it is now.
void View::ApplySize() {
    ++link_->metricsSent;
    Send("Emulation.setDeviceMetricsOverride", DeviceMetrics());
    const bool scaled = zoom != 1.0f || sentZoom_ != 1.0f;
    sentZoom_ = zoom;
    if (!scaled || !awake || headless_) return;
    Send("Page.stopScreencast", Json::object());
    ApplyScreencast();
}

void View::SetTransparent(bool value) {
    transparent = value;
    ApplyBackground();
}

void View::ApplyBackground() {
    Json color = Json::object();
    if (transparent) color["color"] = {{"r", 0}, {"g", 0}, {"b", 0}, {"a", 0}};
    Send("Emulation.setDefaultBackgroundColorOverride", std::move(color));
}

void View::SetFocused(bool focused) {
    focused_ = focused;
    ApplyFocus();
}

// Each page has a headless window of its own, made without the focus: the page has the focus
// while the host's window has it, and only then.
void View::ApplyFocus() { Send("Emulation.setFocusEmulationEnabled", {{"enabled", focused_}}); }

std::optional<Json> View::Call(const char* method, Json params) {
    if (session_.empty()) return std::nullopt;
    return Browser::Instance().connection().Call(method, std::move(params), session_, Browser::kCallTimeoutMs);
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
    return result ? KeepScriptValue(ScriptValueOf(&*result)) : 0;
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
    if (!agent.empty()) Send("Emulation.setUserAgentOverride", {{"userAgent", agent}});
}

// The agent the host set, or else the browser's own.
const char* View::UserAgent() {
    if (!userAgent.empty()) return userAgent.c_str();
    const auto value = Evaluate("navigator.userAgent");
    browserUserAgent_ = StringOf(value ? &*value : nullptr);
    return browserUserAgent_.c_str();
}

void View::EditingCommand(const char* command) {
    Send("Input.dispatchKeyEvent", {{"type", "rawKeyDown"}, {"commands", {command}}});
    Send("Input.dispatchKeyEvent", {{"type", "keyUp"}});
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
    const auto result = Evaluate(kCaretScript);
    const Json* value = result ? &*result : nullptr;
    if (!value || !value->is_array() || value->size() != 4) return caret;
    caret.x = static_cast<int>(NumberOf(&(*value)[0]));
    caret.y = static_cast<int>(NumberOf(&(*value)[1]));
    caret.w = static_cast<int>(NumberOf(&(*value)[2]));
    caret.h = static_cast<int>(NumberOf(&(*value)[3]));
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

void View::ShowFrame(const Frame& frame) {
    if (session_.empty() || frame.width > image.width() || frame.height > image.height()) return;
    auto* pixels = static_cast<std::uint32_t*>(image.bits());
    const int imageWidth = image.width();
    const int imageHeight = image.height();
    GdiFlush();
    RECT changed{};
    if (frame.width == imageWidth && frame.height == imageHeight) {
        changed = ChangedRect(pixels, frame.pixels.get(), imageWidth, imageHeight);
        if (IsRectEmpty(&changed)) return;
        std::memcpy(pixels, frame.pixels.get(), static_cast<std::size_t>(imageWidth) * imageHeight * 4);
    } else {
        // A frame from before a resize: it fills what it covers, the rest is clear.
        std::memset(pixels, 0, static_cast<std::size_t>(imageWidth) * imageHeight * 4);
        for (int row = 0; row < frame.height; ++row)
            std::memcpy(pixels + static_cast<std::size_t>(row) * imageWidth,
                        frame.pixels.get() + static_cast<std::size_t>(row) * frame.width,
                        static_cast<std::size_t>(frame.width) * 4);
        changed = RECT{0, 0, imageWidth, imageHeight};
    }
    const engines::Subscription& paint = subscriptions[engines::kPaintUpdatedEvent];
    if (!paint.routine) return;
    reinterpret_cast<engines::PaintUpdatedRoutine>(paint.routine)(handle_, paint.param, image.dc(), changed.left,
                                                                  changed.top, changed.right - changed.left,
                                                                  changed.bottom - changed.top);
}

}  // namespace browser

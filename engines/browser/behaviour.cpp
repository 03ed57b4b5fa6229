// How the host shapes the page's behaviour: zoom, input, new windows, content security, the
// cache, drags, the proxy, the device, painting, garbage collection and the developer tools.
#include "engines/browser/view.h"

#include <shellapi.h>

#include <cmath>
#include <cstring>
#include <map>
#include <thread>

#include "engines/browser/address.h"
#include "engines/browser/browser_process.h"
#include "engines/common/utf.h"
#include "page_scripts.h"

namespace browser {
namespace {

// The range of a browser's own zoom.
constexpr float kMinZoom = 0.25f;
constexpr float kMaxZoom = 5.0f;
// Touch points of an emulated touch screen when the host names no count.
constexpr int kDefaultTouchPoints = 5;
constexpr int kDragOperationCopy = 1;
constexpr UINT kMillisecondsPerSecond = 1000;
// The timer of the view's channel that collects its page's garbage.
constexpr UINT_PTR kGarbageTimer = 1;

// The proxy record's types: none, HTTP, SOCKS4, SOCKS4A, SOCKS5, SOCKS5 resolving names itself.
// The browser's SOCKS4 resolves names locally and its SOCKS5 always leaves them to the proxy.
const char* ProxyScheme(std::int32_t type) {
    switch (type) {
        case 1: return "http";
        case 2:
        case 3: return "socks4";
        case 4:
        case 5: return "socks5";
        default: return nullptr;
    }
}

std::string SameViewScript(bool on) {
    const char* flag = on ? "true" : "false";
    std::string script = scripts::kSameView;
    for (std::size_t at; (at = script.find("%s")) != std::string::npos;) script.replace(at, 2, flag);
    return script;
}

using DevtoolsRoutine = void(WKE_CALL*)(wkeWebView, void*);

}  // namespace

// Every page the view makes gets what the host set; the page's size, zoom included, and the
// screencast come with the calls OnAttached makes anyway.
void View::ApplyBehaviour() {
    if (contextProxy_ != proxy_) return RemakePage();  // the proxy changed while the page was made
    if (touchEnabled_) SetTouchEnabled(true);
    if (!newWindowsEnabled_) ApplyNewWindows();
    if (!cspChecked_) SetCspChecked(false);
    if (!memoryCacheEnabled_) SetMemoryCacheEnabled(false);
    if (!dragEnabled_) SetDragEnabled(false);
    if (hardwareConcurrency_ > 0)
        Send("Emulation.setHardwareConcurrencyOverride", {{"hardwareConcurrency", hardwareConcurrency_}});
}

// The page lays out in view / (zoom × pixel ratio) CSS pixels and draws each at that many device
// pixels, as a browser's zoom does on a display of that scale; its frames fill the view.
void View::SetZoom(float factor) {
    if (!(factor >= kMinZoom && factor <= kMaxZoom)) return;
    zoom = factor;
    ApplyScale();
    ApplySize();
}

void View::ApplyScale() { link_->screencast->SetScale(DevicePixelsPerCss(), browser_.pixelRatio()); }

Json View::DeviceMetrics() const {
    const double factor = DevicePixelsPerCss();
    Json metrics = {{"width", std::max(1L, std::lround(std::max(width, 1) / factor))},
                    {"height", std::max(1L, std::lround(std::max(height, 1) / factor))},
                    {"deviceScaleFactor", factor},
                    {"mobile", false}};
    // The page sees the desktop's screen (in CSS pixels at the host's pixel ratio), not the
    // headless browser's own, unless the host sets a side.
    const auto desktop = [this](int metric) { return std::lround(GetSystemMetrics(metric) / pixelRatio); };
    metrics["screenWidth"] = screenWidth_ > 0 ? screenWidth_ : desktop(SM_CXSCREEN);
    metrics["screenHeight"] = screenHeight_ > 0 ? screenHeight_ : desktop(SM_CYSCREEN);
    return metrics;
}

int View::PageCoordinate(int viewPixel) const {
    return static_cast<int>(std::lround(viewPixel / DevicePixelsPerCss()));
}

// The page sees a touch screen ('ontouchstart' from its next document on); mouse input stays mouse input.
void View::SetTouchEnabled(bool enabled) {
    touchEnabled_ = enabled;
    Json touch = {{"enabled", enabled}};
    if (enabled) touch["maxTouchPoints"] = maxTouchPoints_ > 0 ? maxTouchPoints_ : kDefaultTouchPoints;
    Send("Emulation.setTouchEmulationEnabled", std::move(touch));
}

void View::SetNewWindowsEnabled(bool enabled) {
    if (enabled == newWindowsEnabled_) return;
    newWindowsEnabled_ = enabled;
    ApplyNewWindows();
}

// Documents to come get the script from the browser, the current one at once.
void View::ApplyNewWindows() {
    if (!newWindowScript_.empty()) {
        Send("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", newWindowScript_}});
        newWindowScript_.clear();
    }
    if (!newWindowsEnabled_)
        SendThen("Page.addScriptToEvaluateOnNewDocument", {{"source", SameViewScript(true)}},
                 [this](const Json* result) { newWindowScript_ = StringOf(Member(result, "identifier")); });
    Send("Runtime.evaluate", {{"expression", SameViewScript(!newWindowsEnabled_)}});
}

// From the next document on, as the browser applies a policy when the document arrives. The
// switch is waited for (bounded): a navigation sent right after it could still meet the old one.
void View::SetCspChecked(bool checked) {
    cspChecked_ = checked;
    Call("Page.setBypassCSP", {{"enabled", !checked}});
}

// The browser honours the switch only while its network domain reports to the engine. Waited for
// (bounded), as a load sent right after it could still meet the cache.
void View::SetMemoryCacheEnabled(bool enabled) {
    memoryCacheEnabled_ = enabled;
    if (!enabled) Send("Network.enable", Json::object());
    Call("Network.setCacheDisabled", {{"cacheDisabled", !enabled}});
}

// An intercepted drag goes to the engine, which lets it go: the page sees it start, and nothing
// is dragged or dropped.
void View::SetDragEnabled(bool enabled) {
    dragEnabled_ = enabled;
    Send("Input.setInterceptDrags", {{"enabled", !enabled}});
}

// The browser holds an intercepted drag, and the mouse with it, until it is told that the drag
// ended: at the release the page sees it end where it started.
void View::EndHeldDrag(int x, int y) {
    if (dragEnabled_) return;
    const Json nothing = {{"items", Json::array()}, {"dragOperationsMask", 0}};
    Send("Input.dispatchDragEvent",
         {{"type", "dragCancel"}, {"x", PageCoordinate(x)}, {"y", PageCoordinate(y)}, {"data", nothing}});
}

// The files enter the page at the point, move over it and are dropped there, as a drag from the
// desktop would bring them.
void View::DropFiles(POINT point, const std::vector<std::wstring>& paths) {
    if (!dropEnabled_ || !HasPage() || paths.empty()) return;
    Json files = Json::array();
    for (const std::wstring& path : paths) files.push_back(BrowserPath(path, browser_.hostProgram()));
    const Json data = {{"items", Json::array()}, {"files", files}, {"dragOperationsMask", kDragOperationCopy}};
    for (const char* type : {"dragEnter", "dragOver", "drop"})
        Send("Input.dispatchDragEvent",
             {{"type", type}, {"x", PageCoordinate(point.x)}, {"y", PageCoordinate(point.y)}, {"data", data}});
}

// Each proxy has a browser context of its own; the page is made again in it. Its credentials go
// to the proxy when it asks for them (page_events.cpp).
void View::SetProxy(const wkeProxy* proxy) {
    std::string server;
    if (proxy && ProxyScheme(proxy->type) && proxy->hostname[0]) {
        const std::string host(proxy->hostname, strnlen(proxy->hostname, sizeof proxy->hostname));
        server = std::string(ProxyScheme(proxy->type)) + "://" + host + ":" + std::to_string(proxy->port);
    }
    proxyUser_ = server.empty() ? "" : std::string(proxy->username, strnlen(proxy->username, sizeof proxy->username));
    proxyPassword_ =
        server.empty() ? "" : std::string(proxy->password, strnlen(proxy->password, sizeof proxy->password));
    proxyAnswered_.clear();
    if (server == proxy_) return ApplyInterception();
    proxy_ = server;
    if (HasPage()) RemakePage();
}

// Closing the page brings the browser's word that it is gone, and the view makes a new one.
void View::RemakePage() {
    if (!context_.empty())
        DisposeContext();
    else if (page_)
        browser_.CloseTarget(page_->target());
}

void View::MakeContextThenAttach() {
    if (makingContext_) return;
    makingContext_ = true;
    const unsigned generation = generation_;
    const std::string proxy = proxy_;
    std::weak_ptr<Channel> channel = channel_;
    View* self = this;
    Session& browser = browser_.browserSession();
    // A context nobody will use (its view is gone, or the answer came for an earlier page) goes.
    auto dispose = [&browser](const std::string& context) {
        if (!context.empty()) browser.Send("Target.disposeBrowserContext", {{"browserContextId", context}});
    };
    const bool sent = browser.Send("Target.createBrowserContext", {{"proxyServer", proxy}, {"disposeOnDetach", true}},
                                   [channel, self, generation, proxy, dispose](const Json* result) {
                                       const std::string context = StringOf(Member(result, "browserContextId"));
                                       auto held = channel.lock();
                                       if (!held) return dispose(context);
                                       held->Post([self, generation, proxy, context, dispose] {
                                           self->makingContext_ = false;
                                           // Without its context the page is not made: its requests would bypass the
                                           // proxy.
                                           if (context.empty()) return;
                                           if (generation != self->generation_) return dispose(context);
                                           self->context_ = context;
                                           self->contextProxy_ = proxy;
                                           if (proxy != self->proxy_) return self->RemakePage();
                                           self->Attach();
                                       });
                                   });
    if (!sent) makingContext_ = false;
}

void View::DisposeContext() {
    if (context_.empty()) return;
    browser_.browserSession().Send("Target.disposeBrowserContext", {{"browserContextId", context_}});
    context_.clear();
    contextProxy_.clear();
}

// Names as the page reads them; a value of 0 gives the browser's own back.
void View::SetDeviceParameter(const char* name, const char*, int number, float real) {
    const std::string parameter = name ? name : "";
    const int value = std::max(number, 0);
    if (parameter == "screen.width" || parameter == "screen.height") {
        (parameter == "screen.width" ? screenWidth_ : screenHeight_) = value;
        ApplySize();
    } else if (parameter == "navigator.hardwareConcurrency") {
        hardwareConcurrency_ = value;
        if (value > 0) Send("Emulation.setHardwareConcurrencyOverride", {{"hardwareConcurrency", value}});
    } else if (parameter == "navigator.maxTouchPoints") {
        maxTouchPoints_ = value;
        if (touchEnabled_) SetTouchEnabled(true);
    } else if (parameter == kWkeDevicePixelRatio && engines::IsPixelRatio(real) && real != pixelRatio) {
        pixelRatio = real;
        ApplyScale();
        ApplySize();
    }
}

// Headless, the page runs on and paints nothing to the host, awake or not.
void View::SetHeadless(bool headless) {
    headless_ = headless;
    ApplyScreencast();
}

void View::ApplyScreencast() {
    screencasting_ = page_ && awake && !headless_;
    link_->screencast->SetRunning(screencasting_);
    if (screencasting_)
        Send("Page.startScreencast", ScreencastParameters());
    else
        Send("Page.stopScreencast", Json::object());
}

// Collects at once, and with a positive interval again every that many seconds (0 stops that).
void View::CollectGarbage(int intervalSeconds) {
    Send("HeapProfiler.collectGarbage", Json::object());
    channel_->StopTimer(kGarbageTimer);
    if (intervalSeconds > 0)
        channel_->StartTimer(kGarbageTimer, static_cast<UINT>(intervalSeconds) * kMillisecondsPerSecond,
                             [this] { Send("HeapProfiler.collectGarbage", Json::object()); });
}

// The browser's own developer tools for this page, opened by the system as a web address: a
// bridge of the engine's serves them and relays them to the page, with no port of the browser's
// and without starting it again. The routine hears (view, user value) once they were handed to
// the system.
void View::ShowDevtools(wkeCallback routine, void* param) {
    Subscribe(engines::EventIndex("wkeShowDevtools"), routine, param);
    devtoolsWanted_ = true;
    OpenDevtools();
}

void View::CloseDevtools() {
    if (devtools_) devtools_->Close();
    devtools_.reset();
}

void View::OpenDevtools() {
    if (!devtoolsWanted_ || !page_) return;
    devtoolsWanted_ = false;
    if (!devtools_ || !devtools_->open()) devtools_ = DevtoolsBridge::Open(browser_, page_->target());
    if (!devtools_) return;
    const std::wstring address = engines::Utf8ToUtf16(devtools_->address());
    std::weak_ptr<Channel> channel = channel_;
    View* self = this;
    // Wine's ShellExecute can hold its thread until the browser it starts is idle.
    std::thread([address, channel, self] {
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
        const auto result = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        CoUninitialize();
        constexpr INT_PTR kLastError = 32;  // ShellExecute's results up to this are errors
        if (result <= kLastError) return;
        if (auto held = channel.lock())
            held->Post([self] {
                const engines::Subscription& shown = self->subscriptions[engines::EventIndex("wkeShowDevtools")];
                if (shown.routine) reinterpret_cast<DevtoolsRoutine>(shown.routine)(self->handle_, shown.param);
            });
    }).detach();
}

}  // namespace browser

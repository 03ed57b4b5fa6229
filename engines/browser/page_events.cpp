// The page's events, from the browser's protocol events to the host's subscribed routines. Every
// routine runs on the view's thread; a page waiting for an answer (a dialog, a navigation) gets
// one whether or not a routine is subscribed.
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engines/browser/address.h"
#include "engines/browser/base64.h"
#include "engines/browser/clipboard.h"
#include "engines/browser/file_chooser.h"
#include "engines/browser/select_list.h"
#include "engines/browser/view.h"
#include "engines/common/utf.h"
#include "page_scripts.h"

namespace browser {
namespace {

// What the page reports through the binding: its title (the browser's own report of it comes
// late or not at all), the link under the mouse, media starting to load. Script and binding live
// in a world of the engine's own: the page shares their document, not their globals, so it can
// neither call the binding nor change what the script reports.
constexpr const char* kPageEventBinding = "quilloraPageEvent";
constexpr const char* kEngineWorld = "quillora";
// The steps of a page's lifecycle the view acts on: its document parsed, then loaded.
constexpr const char* kDocumentReadyStep = "DOMContentLoaded";
constexpr const char* kLoadStep = "load";
// A sandbox that allows all but a document's own origin: the opaque origin of a data URL's.
constexpr const char* kOpaqueOrigin =
    "sandbox allow-downloads allow-forms allow-modals allow-orientation-lock allow-pointer-lock allow-popups"
    " allow-popups-to-escape-sandbox allow-presentation allow-scripts allow-top-navigation";

// A CSS cursor keyword as the engine's cursor type; what Windows has no cursor for is the arrow.
wkeCursorType CursorTypeOf(const std::string& keyword) {
    static const std::pair<const char*, wkeCursorType> kCursors[] = {
        {"pointer", kWkeCursorHand},
        {"grab", kWkeCursorHand},
        {"grabbing", kWkeCursorHand},
        {"text", kWkeCursorIBeam},
        {"vertical-text", kWkeCursorIBeam},
        {"crosshair", kWkeCursorCross},
        {"cell", kWkeCursorCross},
        {"wait", kWkeCursorWait},
        {"progress", kWkeCursorProgress},
        {"help", kWkeCursorHelp},
        {"move", kWkeCursorSizeAll},
        {"all-scroll", kWkeCursorSizeAll},
        {"not-allowed", kWkeCursorNotAllowed},
        {"no-drop", kWkeCursorNotAllowed},
        {"e-resize", kWkeCursorSizeWestEast},
        {"w-resize", kWkeCursorSizeWestEast},
        {"ew-resize", kWkeCursorSizeWestEast},
        {"col-resize", kWkeCursorSizeWestEast},
        {"n-resize", kWkeCursorSizeNorthSouth},
        {"s-resize", kWkeCursorSizeNorthSouth},
        {"ns-resize", kWkeCursorSizeNorthSouth},
        {"row-resize", kWkeCursorSizeNorthSouth},
        {"ne-resize", kWkeCursorSizeNortheastSouthwest},
        {"sw-resize", kWkeCursorSizeNortheastSouthwest},
        {"nesw-resize", kWkeCursorSizeNortheastSouthwest},
        {"nw-resize", kWkeCursorSizeNorthwestSoutheast},
        {"se-resize", kWkeCursorSizeNorthwestSoutheast},
        {"nwse-resize", kWkeCursorSizeNorthwestSoutheast},
        {"none", kWkeCursorNone},
    };
    for (const auto& [name, type] : kCursors)
        if (keyword == name) return type;
    return kWkeCursorArrow;
}

bool OpensInAView(const std::string& url) {
    const std::size_t colon = url.find(':');
    if (colon == std::string::npos) return false;
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme == "http" || scheme == "https" || scheme == "data" || scheme == "file";
}

wkeString AsString(std::wstring& text) { return reinterpret_cast<wkeString>(&text); }

// A body or a stream's chunk as the browser answers it: text, or base64 when it says so. Bytes
// that are not good base64 are handed over as nothing, not as what came before the fault.
std::vector<BYTE> BodyBytes(const Json* result, const char* field) {
    const std::string text = StringOf(Member(result, field));
    const Json* encoded = Member(result, "base64Encoded");
    std::vector<BYTE> bytes;
    if (!encoded || *encoded != true) return {text.begin(), text.end()};
    if (!DecodeBase64(text, bytes)) bytes.clear();
    return bytes;
}

std::wstring Wide(const Json* value) { return engines::Utf8ToUtf16(StringOf(value)); }

wkeNavigationType NavigationTypeOf(const std::string& reason) {
    if (reason == "anchorClick") return WKE_NAVIGATION_LINK_CLICK;
    if (reason == "formSubmissionGet" || reason == "formSubmissionPost") return WKE_NAVIGATION_FORM_SUBMIT;
    if (reason == "reload") return WKE_NAVIGATION_RELOAD;
    return WKE_NAVIGATION_OTHER;
}

wkeConsoleLevel ConsoleLevelOf(const std::string& type) {
    if (type == "debug") return WKE_CONSOLE_DEBUG;
    if (type == "info") return WKE_CONSOLE_INFO;
    if (type == "warning") return WKE_CONSOLE_WARNING;
    if (type == "error" || type == "assert") return WKE_CONSOLE_ERROR;
    return WKE_CONSOLE_LOG;
}

// A console argument as the console shows it: strings as they are, other values by their
// description.
std::string ArgumentText(const Json& argument) {
    const Json* value = Member(&argument, "value");
    if (value && value->is_string()) return value->get_ref<const std::string&>();
    if (const Json* unserializable = Member(&argument, "unserializableValue")) return StringOf(unserializable);
    if (const Json* description = Member(&argument, "description")) return StringOf(description);
    if (value) return DumpJson(*value);
    return StringOf(Member(&argument, "type"));
}

// "function (url:line:column)" per call frame, one to a line; lines count from 1.
std::string StackText(const Json* stackTrace) {
    std::string text;
    const Json* frames = Member(stackTrace, "callFrames");
    if (!frames || !frames->is_array()) return text;
    for (const Json& frame : *frames) {
        std::string name = StringOf(Member(&frame, "functionName"));
        text += (name.empty() ? "(anonymous)" : name) + " (" + StringOf(Member(&frame, "url")) + ":" +
                std::to_string(IntegerOf(Member(&frame, "lineNumber")) + 1) + ":" +
                std::to_string(IntegerOf(Member(&frame, "columnNumber")) + 1) + ")\n";
    }
    return text;
}

// Removes what the map holds under the key and gives it back.
template <typename Key, typename Value>
std::optional<Value> Take(std::map<Key, Value>& map, const Key& key) {
    auto found = map.find(key);
    if (found == map.end()) return std::nullopt;
    Value value = std::move(found->second);
    map.erase(found);
    return value;
}

const Json* TopFrame(const Json* stackTrace) {
    const Json* frames = Member(stackTrace, "callFrames");
    return frames && frames->is_array() && !frames->empty() ? &(*frames)[0] : nullptr;
}

Json HeaderList(const Json* headers, const std::string& contentType) {
    Json list = Json::array();
    if (headers && headers->is_object())
        for (const auto& [name, value] : headers->items())
            if (value.is_string() && _stricmp(name.c_str(), "Content-Type") != 0)
                list.push_back({{"name", name}, {"value", value}});
    list.push_back({{"name", "Content-Type"}, {"value", contentType}});
    return list;
}

}  // namespace

// The domains whose events become page events, and the script that reports what the protocol
// does not.
void View::EnablePageEvents() {
    lastTitle_.clear();
    mainUrl_.clear();
    errorPage_ = false;
    interception_ = Interception::None;
    proxyAnswered_.clear();
    frames_.Clear();
    contexts_.clear();
    requests_.clear();
    Send("Target.setAutoAttach", FrameAutoAttach());
    Send("Page.setLifecycleEventsEnabled", {{"enabled", true}});
    Send("Runtime.enable", Json::object());
    Send("Network.enable", Json::object());
    // The engine saves no downloads: the download routine hears of them and takes them from there.
    Send("Page.setDownloadBehavior", {{"behavior", "deny"}});
    // A file input opens the system's dialog, owned by the host's window, not the browser's own.
    Send("Page.setInterceptFileChooserDialog", {{"enabled", true}});
    Send("Runtime.addBinding", {{"name", kPageEventBinding}, {"executionContextName", kEngineWorld}});
    Send("Runtime.addBinding", {{"name", kScrolledBinding}, {"executionContextName", kEngineWorld}});
    Send("Page.addScriptToEvaluateOnNewDocument", {{"source", scripts::kPageEvents}, {"worldName", kEngineWorld}});
    ApplyInterception();
}

View::EventHandler View::HandlerOf(const std::string& method) {
    static const std::pair<const char*, EventHandler> kHandlers[] = {
        {"Page.frameNavigated", &View::OnFrameNavigated},
        {"Page.navigatedWithinDocument", &View::OnNavigatedWithinDocument},
        {"Page.frameRequestedNavigation", &View::OnFrameRequestedNavigation},
        {"Page.frameStartedLoading", &View::OnFrameStartedLoading},
        {"Page.frameStoppedLoading", &View::OnFrameStoppedLoading},
        {"Page.lifecycleEvent", &View::OnLifecycleEvent},
        {"Page.javascriptDialogOpening", &View::OnDialogOpening},
        {"Page.windowOpen", &View::OnWindowOpen},
        {"Page.fileChooserOpened", &View::OnFileChooserOpened},
        {"Page.downloadWillBegin", &View::OnDownloadWillBegin},
        {"Fetch.requestPaused", &View::OnRequestPaused},
        {"Fetch.authRequired", &View::OnAuthRequired},
        {"Runtime.consoleAPICalled", &View::OnConsoleApiCalled},
        {"Runtime.exceptionThrown", &View::OnExceptionThrown},
        {"Runtime.executionContextCreated", &View::OnContextCreated},
        {"Runtime.executionContextDestroyed", &View::OnContextDestroyed},
        {"Runtime.executionContextsCleared", &View::OnContextsCleared},
        {"Runtime.bindingCalled", &View::OnBindingCalled},
        {"Network.requestWillBeSent", &View::OnRequestWillBeSent},
        {"Network.responseReceived", &View::OnResponseReceived},
        {"Network.loadingFinished", &View::OnLoadingFinished},
        {"Network.loadingFailed", &View::OnLoadingFailed},
    };
    for (const auto& [name, handler] : kHandlers)
        if (method == name) return handler;
    return nullptr;
}

// A page's lifecycle goes on after its load (first paints, network idle, interactive time): a
// still page would wake the view every few seconds for news it drops.
bool View::Hears(const std::string& method, const Json* params) {
    if (method != "Page.lifecycleEvent") return HandlerOf(method) != nullptr;
    const std::string name = StringOf(Member(params, "name"));
    return name == kDocumentReadyStep || name == kLoadStep;
}

void View::OnPageEvent(const std::string& session, const std::string& method, const Json& params) {
    thread_.Enter(__func__);
    // An event of a page that is gone, or of a frame of it.
    if (!page_ || (session != page_->id() && !frames_.RemoteSession(session))) return;
    heardFrom_ = session;
    if (const EventHandler handler = HandlerOf(method)) (this->*handler)(params);
}

void View::OnFrameAttached(const std::shared_ptr<Session>& frame) {
    thread_.Enter(__func__);
    if (page_) frames_.AddRemote(frame);
}

void View::OnFrameDetached(const std::string& session) {
    thread_.Enter(__func__);
    frames_.RemoveRemote(session);
}

std::shared_ptr<Session> View::SessionHeardFrom() const {
    return page_ && heardFrom_ == page_->id() ? page_ : frames_.RemoteSession(heardFrom_);
}

bool View::NavigationRoutine() const { return subscriptions[engines::EventIndex("wkeOnNavigation")].routine; }

void View::OnSubscribed(int event) {
    if (event == engines::EventIndex("wkeOnNavigation")) ApplyInterception();
}

// The browser holds document requests for the host only while it has a reason to see them: a
// navigation routine, or a POST to make. A proxy with credentials needs every request held, for
// the browser asks for the credentials of one that is held.
void View::ApplyInterception() {
    Interception wanted = Interception::None;
    if (!proxy_.empty() && !proxyUser_.empty())
        wanted = Interception::All;
    else if (NavigationRoutine() || pendingPost_ || pendingHtml_)
        wanted = Interception::Documents;
    if (!page_ || wanted == interception_) return;
    interception_ = wanted;
    if (wanted == Interception::All)
        Send("Fetch.enable", {{"patterns", {{{"urlPattern", "*"}}}}, {"handleAuthRequests", true}});
    else if (wanted == Interception::Documents)
        Send("Fetch.enable", {{"patterns", {{{"urlPattern", "*"}, {"resourceType", "Document"}}}}});
    else
        Send("Fetch.disable", Json::object());
}

void View::PostUrl(std::string url, std::string body) {
    pendingHtml_.reset();
    pendingPost_ = std::move(body);
    Load(std::move(url));
}

// Without a base the browser fetches, the document goes in a data URL, or where none can carry it,
// to an address the engine answers, with the data URL's opaque origin.
void View::LoadHtml(std::string html, std::string baseUrl) {
    bool opaque = false;
    if (!BrowserFetches(baseUrl)) {
        std::string address = HtmlDataUrl(html);
        if (address.size() <= kLongestAddress) return Navigate(std::move(address));
        baseUrl = kLargeDocumentAddress;
        opaque = true;
    }
    pendingPost_.reset();
    pendingHtml_ = HostDocument{std::move(html), opaque};
    Load(std::move(baseUrl));
}

wkeWebFrameHandle View::FrameHandle(const std::string& frameId) {
    return frames_.HandleOf(frameId, page_ ? page_->target() : std::string());
}

void* View::JobOf(const std::string& requestId) {
    auto found = requests_.find(requestId);
    return found == requests_.end() ? nullptr : found->second.job;
}

// Addresses

// An address the browser could not load shows as itself, not as the error page's.
void View::OnFrameNavigated(const Json& params) {
    const Json* frame = Member(&params, "frame");
    const std::string unreachable = StringOf(Member(frame, "unreachableUrl"));
    const wkeWebFrameHandle handle = FrameHandle(StringOf(Member(frame, "id")));
    if (handle == kMainFrame) {
        errorPage_ = !unreachable.empty();
        // The reason a navigation was asked for is that navigation's, heard by a routine or not.
        nextNavigationType_ = WKE_NAVIGATION_OTHER;
        // A good load, however it came (back, reload, a link), ends a failure of the host's.
        if (unreachable.empty()) navigationFailed_ = false;
    }
    ReportUrl(handle, unreachable.empty() ? StringOf(Member(frame, "url")) : unreachable);
}

void View::OnNavigatedWithinDocument(const Json& params) {
    ReportUrl(FrameHandle(StringOf(Member(&params, "frameId"))), StringOf(Member(&params, "url")));
}

void View::ReportUrl(wkeWebFrameHandle frame, const std::string& url) {
    frames_.SetUrl(frame, url);
    std::wstring text = engines::Utf8ToUtf16(url);
    const auto alive = alive_;
    if (frame == kMainFrame) {
        mainUrl_ = url;
        Fire<wkeURLChangedRoutine>("wkeOnURLChanged", AsString(text));
    }
    if (*alive) Fire<wkeURLChanged2Routine>("wkeOnURLChanged2", frame, AsString(text));
}

// Navigations

void View::OnFrameStartedLoading(const Json& params) {
    if (FrameHandle(StringOf(Member(&params, "frameId"))) == kMainFrame) mainFrameLoading_ = true;
}

void View::OnFrameStoppedLoading(const Json& params) {
    if (FrameHandle(StringOf(Member(&params, "frameId"))) == kMainFrame) mainFrameLoading_ = false;
}

void View::OnFrameRequestedNavigation(const Json& params) {
    nextNavigationType_ = NavigationTypeOf(StringOf(Member(&params, "reason")));
}

// A held document request: the host's POST gets its body, the host's document is the answer to
// its base's request; otherwise the navigation routine
// decides whether it goes on.
void View::OnRequestPaused(const Json& params) {
    const std::string requestId = StringOf(Member(&params, "requestId"));
    const Json* request = Member(&params, "request");
    // Held by the routine's call: the routine may destroy the view.
    const std::shared_ptr<Session> session = page_;
    const bool document = StringOf(Member(&params, "resourceType")) == "Document";
    if (!document || (!pendingPost_ && !pendingHtml_ && !NavigationRoutine())) {
        // Held only for the proxy's credentials.
        session->Send("Fetch.continueRequest", {{"requestId", requestId}});
        return;
    }
    if (pendingPost_) {
        const std::string body = EncodeBase64(pendingPost_->data(), pendingPost_->size());
        pendingPost_.reset();
        Send("Fetch.continueRequest",
             {{"requestId", requestId},
              {"method", "POST"},
              {"postData", body},
              {"headers", HeaderList(Member(request, "headers"), "application/x-www-form-urlencoded")}});
        return ApplyInterception();
    }
    if (pendingHtml_ && FrameHandle(StringOf(Member(&params, "frameId"))) == kMainFrame) {
        const HostDocument given = std::move(*pendingHtml_);
        pendingHtml_.reset();
        Json headers = {{{"name", "Content-Type"}, {"value", "text/html; charset=utf-8"}}};
        if (given.opaque) headers.push_back({{"name", "Content-Security-Policy"}, {"value", kOpaqueOrigin}});
        Send("Fetch.fulfillRequest", {{"requestId", requestId},
                                      {"responseCode", 200},
                                      {"responseHeaders", std::move(headers)},
                                      {"body", EncodeBase64(given.html.data(), given.html.size())}});
        return ApplyInterception();
    }
    wkeNavigationType type = nextNavigationType_;
    nextNavigationType_ = WKE_NAVIGATION_OTHER;
    if (type == WKE_NAVIGATION_OTHER && StringOf(Member(request, "method")) == "POST")
        type = WKE_NAVIGATION_FORM_SUBMIT;
    std::wstring url = Wide(Member(request, "url"));
    const bool allowed = Fire<wkeNavigationRoutine>("wkeOnNavigation", type, AsString(url)).value_or(1) != 0;
    if (allowed)
        session->Send("Fetch.continueRequest", {{"requestId", requestId}});
    else
        session->Send("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", "Aborted"}});
}

// The view's proxy asks for credentials: it gets them once per request; asked again (they were
// wrong), the request fails. Servers asking are the browser's business.
void View::OnAuthRequired(const Json& params) {
    const std::string requestId = StringOf(Member(&params, "requestId"));
    const bool proxy = StringOf(Member(Member(&params, "authChallenge"), "source")) == "Proxy";
    Json response = {{"response", proxy ? "CancelAuth" : "Default"}};
    if (proxy && !proxyUser_.empty() && proxyAnswered_.insert(requestId).second)
        response = {{"response", "ProvideCredentials"}, {"username", proxyUser_}, {"password", proxyPassword_}};
    Send("Fetch.continueWithAuth", {{"requestId", requestId}, {"authChallengeResponse", response}});
}

// A window the page opens: its address goes to the view the routine names; without a routine,
// to this view (a widget has no other window to show it in).
void View::OnWindowOpen(const Json& params) {
    const std::string url = StringOf(Member(&params, "url"));
    // A page may ask for any address; only web, data and file addresses are followed.
    if (!OpensInAView(url)) return;
    std::wstring wideUrl = engines::Utf8ToUtf16(url);
    std::wstring features;
    if (const Json* list = Member(&params, "windowFeatures"); list && list->is_array())
        for (const Json& feature : *list) {
            if (!features.empty()) features += L',';
            features += Wide(&feature);
        }
    const auto chosen =
        Fire<wkeCreateViewRoutine>("wkeOnCreateView", WKE_NAVIGATION_OTHER, AsString(wideUrl), AsString(features));
    if (!chosen) return Navigate(url);
    if (View* view = FindView(*chosen)) view->Navigate(url);
}

void View::OnNavigateReply(const Json* result) {
    const std::string error = result ? StringOf(Member(result, "errorText")) : "no answer";
    navigationFailed_ = !error.empty();
    if (navigationFailed_) mainFrameLoading_ = false;  // it may never have started
    // Network failures are reported with the request; what never became one is reported here.
    if (navigationFailed_ && error.rfind("net::", 0) != 0) FireLoadingFinish(address_, WKE_LOADING_FAILED, error);
}

// Loading

void View::OnLifecycleEvent(const Json& params) {
    const std::string name = StringOf(Member(&params, "name"));
    const wkeWebFrameHandle frame = FrameHandle(StringOf(Member(&params, "frameId")));
    const bool main = frame == kMainFrame;
    // The error page's own loading is not the page's; the blank page the view starts with is not one.
    if (main && (errorPage_ || mainUrl_.empty())) return;
    if (name == kDocumentReadyStep) {
        const auto alive = alive_;
        if (main) Fire<wkeDocumentReadyRoutine>("wkeOnDocumentReady");
        if (*alive) Fire<wkeDocumentReady2Routine>("wkeOnDocumentReady2", frame);
    } else if (name == kLoadStep && main) {
        FireLoadingFinish(mainUrl_, WKE_LOADING_SUCCEEDED, {});
    }
}

void View::FireLoadingFinish(const std::string& url, wkeLoadingResult result, const std::string& reason) {
    std::wstring wideUrl = engines::Utf8ToUtf16(url);
    std::wstring wideReason = engines::Utf8ToUtf16(reason);
    Fire<wkeLoadingFinishRoutine>("wkeOnLoadingFinish", AsString(wideUrl), result, AsString(wideReason));
}

void View::OnDownloadWillBegin(const Json& params) {
    Fire<wkeDownloadRoutine>("wkeOnDownload", StringOf(Member(&params, "url")).c_str());
}

// One attribute of the element the browser knows by `backendNodeId`; empty when it has none.
std::wstring View::InputAttribute(const Json& backendNodeId, const char* name) {
    const auto described = Call("DOM.describeNode", {{"backendNodeId", backendNodeId}});
    const Json* attributes = described ? Member(Member(&*described, "node"), "attributes") : nullptr;
    if (!attributes || !attributes->is_array()) return {};
    for (std::size_t i = 0; i + 1 < attributes->size(); i += 2)
        if ((*attributes)[i] == name) return Wide(&(*attributes)[i + 1]);
    return {};
}

// The dialog pumps this thread's messages until the user chose: the view may be gone by then.
// A cancelled dialog leaves the input's files as they were.
void View::OnFileChooserOpened(const Json& params) {
    const Json input = Member(&params, "backendNodeId") ? *Member(&params, "backendNodeId") : Json();
    const bool multiple = StringOf(Member(&params, "mode")) == "selectMultiple";
    const std::wstring accept = InputAttribute(input, "accept");
    const std::shared_ptr<Session> session = page_;
    const auto alive = alive_;
    const std::vector<std::wstring> chosen = ChooseFilesToOpen(host, multiple, accept);
    if (!*alive || session != page_ || chosen.empty()) return;
    Json files = Json::array();
    for (const std::wstring& path : chosen) files.push_back(BrowserPath(path, browser_.hostProgram()));
    Send("DOM.setFileInputFiles", {{"files", files}, {"backendNodeId", input}});
}

// The menu pumps this thread's messages until the user chose: the view may be gone by then. The
// choice goes back to the list's frame, in the engine's world there (`context`).
void View::ChooseFromList(const Json& items, const Json& selected, const Json& bounds, std::int64_t context) {
    if (!items.is_array() || !bounds.is_array() || bounds.size() != 4) return;
    std::vector<ListItem> list;
    for (const Json& item : items)
        if (item.is_array() && item.size() == 4)
            list.push_back({Wide(&item[0]), static_cast<int>(NumberOf(&item[1])), item[2] == true, item[3] == true});
    const float scale = DevicePixelsPerCss();
    const auto pixel = [&](std::size_t i) { return static_cast<LONG>(std::lround(NumberOf(&bounds[i]) * scale)); };
    POINT corners[] = {{pixel(0), pixel(1)}, {pixel(2), pixel(3)}};
    MapWindowPoints(host, nullptr, corners, 2);
    const RECT anchor{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    const auto alive = alive_;
    const std::shared_ptr<Session> session = page_;
    const int chosen = browser::ChooseFromList(host, list, static_cast<int>(NumberOf(&selected)), anchor);
    if (!*alive || session != page_) return;
    Send("Runtime.evaluate",
         {{"expression", "quilloraSelect.choose(" + std::to_string(chosen) + ")"}, {"contextId", context}});
}

// Dialogs: the page waits until it has its answer. Nobody to ask: an alert is dismissed, a
// confirm or a prompt cancelled.
void View::OnDialogOpening(const Json& params) {
    const std::string type = StringOf(Member(&params, "type"));
    std::wstring message = Wide(Member(&params, "message"));
    std::wstring defaultText = Wide(Member(&params, "defaultPrompt"));
    std::wstring answer = defaultText;
    // The dialog's own session (a frame's in another process answers there); held: the routine
    // may destroy the view.
    const std::shared_ptr<Session> session = SessionHeardFrom();
    bool accept = true;
    if (type == "alert") {
        Fire<wkeAlertBoxRoutine>("wkeOnAlertBox", AsString(message));
    } else if (type == "confirm") {
        accept = Fire<wkeConfirmBoxRoutine>("wkeOnConfirmBox", AsString(message)).value_or(0) != 0;
    } else if (type == "prompt") {
        accept = Fire<wkePromptBoxRoutine>("wkeOnPromptBox", AsString(message), AsString(defaultText), AsString(answer))
                     .value_or(0) != 0;
    }
    session->Send("Page.handleJavaScriptDialog", {{"accept", accept}, {"promptText", engines::Utf16ToUtf8(answer)}});
}

// Console

void View::OnConsoleApiCalled(const Json& params) {
    std::string text;
    if (const Json* arguments = Member(&params, "args"); arguments && arguments->is_array())
        for (const Json& argument : *arguments) {
            if (!text.empty()) text += ' ';
            text += ArgumentText(argument);
        }
    const Json* stack = Member(&params, "stackTrace");
    const Json* top = TopFrame(stack);
    std::wstring message = engines::Utf8ToUtf16(text);
    std::wstring source = Wide(Member(top, "url"));
    std::wstring trace = engines::Utf8ToUtf16(StackText(stack));
    const auto line = static_cast<unsigned>(IntegerOf(Member(top, "lineNumber"), -1) + 1);
    Fire<wkeConsoleRoutine>("wkeOnConsole", ConsoleLevelOf(StringOf(Member(&params, "type"))), AsString(message),
                            AsString(source), line, AsString(trace));
}

// An uncaught exception is an error on the console, as the browser's own console shows it.
void View::OnExceptionThrown(const Json& params) {
    const Json* details = Member(&params, "exceptionDetails");
    const std::string description = StringOf(Member(Member(details, "exception"), "description"));
    std::wstring message = engines::Utf8ToUtf16(description.empty() ? StringOf(Member(details, "text")) : description);
    std::wstring source = Wide(Member(details, "url"));
    std::wstring trace = engines::Utf8ToUtf16(StackText(Member(details, "stackTrace")));
    const auto line = static_cast<unsigned>(IntegerOf(Member(details, "lineNumber"), -1) + 1);
    Fire<wkeConsoleRoutine>("wkeOnConsole", WKE_CONSOLE_ERROR, AsString(message), AsString(source), line,
                            AsString(trace));
}

// Script contexts: the page's own world is 0, any other world 1.

void View::OnContextCreated(const Json& params) {
    const Json* context = Member(&params, "context");
    const Json* data = Member(context, "auxData");
    const std::int64_t id = IntegerOf(Member(context, "id"));
    const Json* isDefault = Member(data, "isDefault");
    // The engine's own world is not the host's; the main frame's is where the engine runs scripts.
    if (StringOf(Member(context, "name")) == kEngineWorld) {
        if (FrameHandle(StringOf(Member(data, "frameId"))) != kMainFrame) return;
        engineContext_ = id;
        if (volume != 1.0f) ApplyMediaVolume();  // each document starts at full volume
        return;
    }
    const ScriptContext created{FrameHandle(StringOf(Member(data, "frameId"))),
                                isDefault && isDefault->is_boolean() && isDefault->get<bool>() ? 0 : 1};
    contexts_[{heardFrom_, id}] = created;
    if (created.world == 0) frames_.SetMainWorld(created.frame, {SessionHeardFrom(), id});
    Fire<wkeDidCreateScriptContextRoutine>("wkeOnDidCreateScriptContext", created.frame,
                                           reinterpret_cast<void*>(static_cast<std::intptr_t>(id)), 0, created.world);
}

void View::OnContextDestroyed(const Json& params) {
    const std::int64_t id = IntegerOf(Member(&params, "executionContextId"));
    frames_.ForgetMainWorlds(heardFrom_, id);
    const auto released = Take(contexts_, std::make_pair(heardFrom_, id));
    if (!released) return;
    Fire<wkeWillReleaseScriptContextRoutine>("wkeOnWillReleaseScriptContext", released->frame,
                                             reinterpret_cast<void*>(static_cast<std::intptr_t>(id)), released->world);
}

// The main frame's context of the engine's world: the one its events named, or, before they have
// come, the browser's answer for the world of that name (the same world: it holds the script).
std::int64_t View::EngineWorldContext() {
    if (engineContext_ || !page_) return engineContext_;
    const auto made = Call("Page.createIsolatedWorld", {{"frameId", page_->target()}, {"worldName", kEngineWorld}});
    engineContext_ = made ? IntegerOf(Member(&*made, "executionContextId")) : 0;
    return engineContext_;
}

// In the engine's world, as a user's act (the clipboard commands need one); null without a value.
// A context that is gone (its id may even come back for another process's document) is looked up
// again once.
std::optional<Json> View::EvaluateInEngineWorld(const std::string& expression) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool known = engineContext_ != 0;
        const std::int64_t context = EngineWorldContext();
        if (!context) return std::nullopt;
        const auto result =
            Call("Runtime.evaluate",
                 {{"expression", expression}, {"contextId", context}, {"returnByValue", true}, {"userGesture", true}});
        if (result) {
            const Json* value = Member(Member(&*result, "result"), "value");
            return value ? std::optional<Json>(*value) : std::nullopt;
        }
        engineContext_ = 0;
        if (!known) return std::nullopt;
    }
    return std::nullopt;
}

// Only the contexts of the session that cleared them: a frame's own process clears only its own.
void View::OnContextsCleared(const Json&) {
    if (page_ && heardFrom_ == page_->id()) engineContext_ = 0;
    frames_.ForgetMainWorlds(heardFrom_, 0);
    std::vector<std::pair<std::int64_t, ScriptContext>> released;
    for (auto it = contexts_.begin(); it != contexts_.end();) {
        if (it->first.first != heardFrom_) {
            ++it;
            continue;
        }
        released.emplace_back(it->first.second, it->second);
        it = contexts_.erase(it);
    }
    const auto alive = alive_;
    for (const auto& [id, context] : released) {
        if (!*alive) return;
        Fire<wkeWillReleaseScriptContextRoutine>("wkeOnWillReleaseScriptContext", context.frame,
                                                 reinterpret_cast<void*>(static_cast<std::intptr_t>(id)),
                                                 context.world);
    }
}

// What the page's script reports through the binding.
void View::OnBindingCalled(const Json& params) {
    if (StringOf(Member(&params, "name")) != kPageEventBinding) return;
    const Json event = ParseJson(StringOf(Member(&params, "payload")));
    if (!event.is_array() || event.empty()) return;
    const std::string kind = StringOf(&event[0]);
    if (kind == "title" && event.size() == 2) {
        std::wstring title = Wide(&event[1]);
        if (title == lastTitle_) return;
        lastTitle_ = title;
        Fire<wkeTitleChangedRoutine>("wkeOnTitleChanged", AsString(title));
    } else if (kind == "mouseOverUrl" && event.size() == 2) {
        std::wstring url = Wide(&event[1]);
        Fire<wkeMouseOverUrlChangedRoutine>("wkeOnMouseOverUrlChanged", AsString(url));
    } else if (kind == "cursor" && event.size() == 2) {
        SetPageCursor(CursorTypeOf(StringOf(&event[1])));
    } else if (kind == "copied" && event.size() == 2 && event[1].is_string()) {
        WriteClipboardText(host, Wide(&event[1]));
    } else if (kind == "list" && event.size() == 4) {
        ChooseFromList(event[1], event[2], event[3], IntegerOf(Member(&params, "executionContextId")));
    } else if (kind == "media" && event.size() == 3) {
        std::wstring element = Wide(&event[2]);
        Fire<wkeWillMediaLoadRoutine>("wkeOnWillMediaLoad", StringOf(&event[1]).c_str(), AsString(element));
    }
}

// Requests

void View::OnRequestWillBeSent(const Json& params) {
    const std::string requestId = StringOf(Member(&params, "requestId"));
    const std::string url = StringOf(Member(Member(&params, "request"), "url"));
    const bool mainDocument = StringOf(Member(&params, "type")) == "Document" &&
                              FrameHandle(StringOf(Member(&params, "frameId"))) == kMainFrame;
    auto [found, added] = requests_.try_emplace(requestId, Request{url, nullptr, mainDocument});
    if (!added) return void(found->second.url = url);  // a redirect: the same request, a new address
    found->second.job = reinterpret_cast<void*>(nextJob_++);
    Fire<wkeLoadUrlBeginRoutine>("wkeOnLoadUrlBegin", url.c_str(), found->second.job);
}

void View::OnResponseReceived(const Json& params) {
    const std::string requestId = StringOf(Member(&params, "requestId"));
    const std::string url = StringOf(Member(Member(&params, "response"), "url"));
    Fire<wkeNetResponseRoutine>("wkeNetOnResponse", url.c_str(), JobOf(requestId));
}

// The body comes with the request's end when a routine wants it.
void View::OnLoadingFinished(const Json& params) {
    const std::string requestId = StringOf(Member(&params, "requestId"));
    const auto request = Take(requests_, requestId);
    if (!request || !subscriptions[engines::EventIndex("wkeOnLoadUrlEnd")].routine) return;
    SendThen("Network.getResponseBody", {{"requestId", requestId}}, [this, request = *request](const Json* result) {
        const std::vector<BYTE> bytes = BodyBytes(result, "body");
        Fire<wkeLoadUrlEndRoutine>("wkeOnLoadUrlEnd", request.url.c_str(), request.job,
                                   static_cast<const void*>(bytes.data()), static_cast<int>(bytes.size()));
    });
}

// A document of the main frame that failed ends its loading (what the browser refused before it
// became a request is reported with the host's navigation).
void View::OnLoadingFailed(const Json& params) {
    const auto request = Take(requests_, StringOf(Member(&params, "requestId")));
    if (!request || !request->mainDocument) return;
    const std::string error = StringOf(Member(&params, "errorText"));
    const Json* canceled = Member(&params, "canceled");
    const bool wasCanceled =
        (canceled && canceled->is_boolean() && canceled->get<bool>()) || error == "net::ERR_ABORTED";
    FireLoadingFinish(request->url, wasCanceled ? WKE_LOADING_CANCELED : WKE_LOADING_FAILED, error);
}

// A web address's icon comes through the browser's own loader, as the page's origin would not
// let its fetch read another origin's icon.
bool View::RequestFavicon(wkeNetGetFaviconRoutine routine, void* param) {
    if (!page_ || !routine) return false;
    SendThen("Runtime.evaluate", {{"expression", scripts::kFaviconAddress}, {"returnByValue", true}},
             [this, routine, param](const Json* result) {
                 const std::string url = StringOf(Member(Member(result, "result"), "value"));
                 const wkeWebView handle = handle_;
                 auto give = [handle, routine, param, url](const std::vector<BYTE>& bytes) {
                     const wkeBytes icon{bytes.data(), bytes.size()};
                     routine(handle, param, url.c_str(), &icon);
                 };
                 if (url.rfind("http:", 0) == 0 || url.rfind("https:", 0) == 0)
                     LoadResource(url, std::move(give));
                 else
                     FetchInPage(url, std::move(give));
             });
    return true;
}

void View::LoadResource(const std::string& url, std::function<void(const std::vector<BYTE>&)> give) {
    const Json request = {{"frameId", page_ ? page_->target() : std::string()},
                          {"url", url},
                          {"options", {{"disableCache", false}, {"includeCredentials", true}}}};
    SendThen("Network.loadNetworkResource", request, [this, give](const Json* result) {
        const Json* resource = Member(result, "resource");
        const std::string stream = StringOf(Member(resource, "stream"));
        const Json* success = Member(resource, "success");
        const bool loaded = success && *success == true && NumberOf(Member(resource, "httpStatusCode")) < 400;
        if (stream.empty()) return give({});
        ReadStream(stream, std::make_shared<std::vector<BYTE>>(),
                   [give, loaded](const std::vector<BYTE>& bytes) { give(loaded ? bytes : std::vector<BYTE>()); });
    });
}

// Chunk by chunk until its end, then the stream is closed.
void View::ReadStream(const std::string& stream, std::shared_ptr<std::vector<BYTE>> bytes,
                      std::function<void(const std::vector<BYTE>&)> give) {
    SendThen("IO.read", {{"handle", stream}}, [this, stream, bytes, give](const Json* result) {
        const std::vector<BYTE> chunk = BodyBytes(result, "data");
        bytes->insert(bytes->end(), chunk.begin(), chunk.end());
        const Json* end = Member(result, "eof");
        if (result && !(end && *end == true)) return ReadStream(stream, bytes, give);
        Send("IO.close", {{"handle", stream}});
        give(result ? *bytes : std::vector<BYTE>());
    });
}

void View::FetchInPage(const std::string& url, std::function<void(const std::vector<BYTE>&)> give) {
    const std::string call = std::string("(") + scripts::kFaviconFetch + ")(" + Json(url).dump() + ")";
    SendThen("Runtime.evaluate", {{"expression", call}, {"returnByValue", true}, {"awaitPromise", true}},
             [give](const Json* result) {
                 std::vector<BYTE> bytes;
                 if (!DecodeBase64(StringOf(Member(Member(result, "result"), "value")), bytes)) bytes.clear();
                 give(bytes);
             });
}

}  // namespace browser

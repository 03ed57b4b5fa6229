// The 130 engine functions of the browser engine's node.dll.
//
// Each export finds its view (an unknown view or view 0 answers neutrally) and does what
// Behave() does for that function. Functions this engine does not give a browser meaning yet
// keep what the host sets and answer neutrally, as the stand-in does.
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "engines/browser/address.h"
#include "engines/browser/input.h"
#include "engines/browser/script_values.h"
#include "engines/browser/view.h"
#include "engines/common/utf.h"

namespace browser {
namespace {

#define BROWSER_ENUMERATE(result, name, parameters, arguments) name,
enum class Fn { WKE_FUNCTIONS(BROWSER_ENUMERATE) };
#undef BROWSER_ENUMERATE

template <Fn F>
struct Tag {};

// Converts to the zero of whatever a function returns.
struct Neutral {
    template <typename R>
    operator R() const {
        return R{};
    }
};

std::atomic<bool> g_initialized{false};

// A view belongs to the thread that made it: only that thread finds it.
struct ViewEntry {
    std::unique_ptr<View> view;
    DWORD thread;
};
std::mutex g_viewsLock;
// Never destroyed: at the process's exit, nothing of a view runs under the loader lock.
auto& g_views = *new std::map<std::uintptr_t, ViewEntry>;
std::uintptr_t g_nextView = 1;

// The view of a handle, for its own thread; null for an unknown view or another thread's, whose
// calls then answer neutrally and do nothing.
// The engine strings the host makes (wkeCreateStringW), each freed when the engine takes it over.
class MadeStrings {
public:
    wkeString Make(std::wstring text) {
        auto made = std::make_unique<std::wstring>(std::move(text));
        const auto handle = reinterpret_cast<wkeString>(made.get());
        std::lock_guard<std::mutex> lock(lock_);
        strings_[handle] = std::move(made);
        return handle;
    }
    // The string's text, once: a string the engine did not make, or took already, has none.
    std::optional<std::wstring> Take(wkeString handle) {
        std::unique_ptr<std::wstring> taken;
        {
            std::lock_guard<std::mutex> lock(lock_);
            const auto found = strings_.find(handle);
            if (found == strings_.end()) return std::nullopt;
            taken = std::move(found->second);
            strings_.erase(found);
        }
        return std::move(*taken);
    }

private:
    std::mutex lock_;
    std::map<wkeString, std::unique_ptr<std::wstring>> strings_;
};

MadeStrings& HostStrings() {
    static MadeStrings strings;
    return strings;
}

View* Find(wkeWebView view) {
    std::lock_guard<std::mutex> lock(g_viewsLock);
    auto found = g_views.find(reinterpret_cast<std::uintptr_t>(view));
    if (found == g_views.end() || found->second.thread != GetCurrentThreadId()) return nullptr;
    return found->second.view.get();
}

template <Fn F, typename... A>
Neutral Behave(Tag<F>, const A&...) {
    return {};
}

// Start-up and views

// The engine's one supervisor of the browser, made by the first initialization and never
// destroyed (its thread may still run while the process ends); each view is given it.
std::atomic<Browser*> g_browser{nullptr};

void Behave(Tag<Fn::wkeInitialize>) {
    static Browser* const made = new Browser;
    g_browser = made;
    g_initialized = true;
    made->Initialize();
}

void Behave(Tag<Fn::wkeInitializeEx>, const wkeSettings*) { Behave(Tag<Fn::wkeInitialize>{}); }

bool Behave(Tag<Fn::wkeIsInitialize>) { return g_initialized; }

wkeWebView Behave(Tag<Fn::wkeCreateWebView>) {
    Browser* const browser = g_browser;
    if (!browser || !browser->found()) return nullptr;
    std::uintptr_t id = 0;
    {
        std::lock_guard<std::mutex> lock(g_viewsLock);
        id = g_nextView++;
    }
    auto handle = reinterpret_cast<wkeWebView>(id);
    auto view = View::Create(handle, *browser);
    if (!view) return nullptr;
    std::lock_guard<std::mutex> lock(g_viewsLock);
    g_views[id] = ViewEntry{std::move(view), GetCurrentThreadId()};
    return handle;
}

// The view goes outside the lock: its page is closed and its channel destroyed.
void Behave(Tag<Fn::wkeDestroyWebView>, View& view) {
    std::unique_ptr<View> gone;
    {
        std::lock_guard<std::mutex> lock(g_viewsLock);
        for (auto it = g_views.begin(); it != g_views.end(); ++it)
            if (it->second.view.get() == &view) {
                gone = std::move(it->second.view);
                g_views.erase(it);
                break;
            }
    }
}

void Behave(Tag<Fn::wkeSetHandle>, View& view, HWND window) { view.SetHost(window); }
HWND Behave(Tag<Fn::wkeGetHostHWND>, View& view) { return view.host; }
void Behave(Tag<Fn::wkeSetTransparent>, View& view, bool transparent) { view.painting().SetTransparent(transparent); }
void Behave(Tag<Fn::wkeSetUserKeyValue>, View& view, const char* key, void* value) { view.SetKey(key, value); }
void* Behave(Tag<Fn::wkeGetUserKeyValue>, View& view, const char* key) { return view.Key(key); }
void Behave(Tag<Fn::wkeSetName>, View& view, const char* name) { view.name = name ? name : ""; }
const char* Behave(Tag<Fn::wkeGetName>, View& view) { return view.name.empty() ? nullptr : view.name.c_str(); }
void Behave(Tag<Fn::wkeSleep>, View& view) { view.painting().Sleep(); }
void Behave(Tag<Fn::wkeWake>, View& view) { view.painting().Wake(); }
bool Behave(Tag<Fn::wkeIsAwake>, View& view) { return view.awake; }

// Image

void Behave(Tag<Fn::wkeResize>, View& view, int width, int height) { view.painting().Resize(width, height); }
int Behave(Tag<Fn::wkeGetWidth>, View& view) { return view.width; }
int Behave(Tag<Fn::wkeGetHeight>, View& view) { return view.height; }
int Behave(Tag<Fn::wkeGetContentWidth>, View& view) { return view.painting().ContentSize().cx; }
int Behave(Tag<Fn::wkeGetContentHeight>, View& view) { return view.painting().ContentSize().cy; }
HDC Behave(Tag<Fn::wkeGetViewDC>, View& view) { return view.image.dc(); }
int Behave(Tag<Fn::wkeGetCursorInfoType>, View& view) { return view.editing().PageCursor(); }
void Behave(Tag<Fn::wkePaint>, View& view, void* bits, int pitch) {
    view.image.CopyTo(bits, pitch, view.width, view.height);
}

// Input and focus

// Ctrl+V and Shift+Insert paste what the user copied anywhere: the browser's clipboard takes it
// before the key arrives.
bool Behave(Tag<Fn::wkeFireKeyDownEvent>, View& view, unsigned virtualKey, unsigned flags, bool systemKey) {
    if (IsPasteKey(virtualKey)) view.editing().FillBrowserClipboard();
    return view.page().SendInput("Input.dispatchKeyEvent", KeyEvent(true, virtualKey, flags, systemKey));
}

bool Behave(Tag<Fn::wkeFireKeyUpEvent>, View& view, unsigned virtualKey, unsigned flags, bool systemKey) {
    return view.page().SendInput("Input.dispatchKeyEvent", KeyEvent(false, virtualKey, flags, systemKey));
}

// Control characters other than Enter are the key-down's business (Tab moves the focus,
// Backspace deletes); as characters too they would act twice.
bool Behave(Tag<Fn::wkeFireKeyPressEvent>, View& view, unsigned charCode, unsigned flags, bool systemKey) {
    if (!view.page().session() || (charCode < 0x20 && charCode != '\r') || charCode == 0x7f) return false;
    std::wstring text;
    // The first half of a pair waits for the second; a second half alone is nothing to send.
    if (!view.editing().TakeCharacter(charCode, text)) return IS_HIGH_SURROGATE(static_cast<wchar_t>(charCode));
    return view.page().SendInput("Input.dispatchKeyEvent", CharEvent(text, flags, systemKey));
}

// The page takes the mouse in its CSS pixels, and not at all while the host has it switched off.
bool Behave(Tag<Fn::wkeFireMouseEvent>, View& view, unsigned message, int x, int y, unsigned flags) {
    if (!view.editing().MouseEnabled()) return false;
    const auto event = MouseEvent(message, view.emulation().PageCoordinate(x), view.emulation().PageCoordinate(y),
                                  flags, view.editing().clicks);
    if (!event || !view.page().SendInput("Input.dispatchMouseEvent", *event)) return false;
    if (message == WM_LBUTTONUP) view.emulation().EndHeldDrag(x, y);
    return true;
}

bool Behave(Tag<Fn::wkeFireMouseWheelEvent>, View& view, int x, int y, int delta, unsigned flags) {
    if (!view.editing().MouseEnabled()) return false;
    return view.page().SendInput(
        "Input.dispatchMouseEvent",
        WheelEvent(view.emulation().PageCoordinate(x), view.emulation().PageCoordinate(y), delta, flags));
}

// The cursor the page last asked for where the pointer is.
// A WM_SETCURSOR as the system sends it carries the hit-test code: over the window's borders or
// caption the cursor is the window's business, not the page's. One without any (lParam 0) asks
// only whether the page wants to set the cursor.
bool Behave(Tag<Fn::wkeFireWindowsMessage>, View& view, HWND, UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
    if (message != WM_SETCURSOR) return false;
    if (lParam != 0 && LOWORD(lParam) != HTCLIENT) return false;
    view.editing().ApplyCursor();
    if (result) *result = TRUE;
    return true;
}

void Behave(Tag<Fn::wkeSetFocus>, View& view) { view.editing().SetFocused(true); }
void Behave(Tag<Fn::wkeKillFocus>, View& view) { view.editing().SetFocused(false); }

// Loading

void Behave(Tag<Fn::wkeLoadW>, View& view, const wchar_t* address) {
    if (address) view.navigation().Navigate(AddressOf(address));
}

void Behave(Tag<Fn::wkeLoadURLW>, View& view, const wchar_t* url) {
    if (url) view.navigation().Navigate(engines::Utf16ToUtf8(url));
}

void Behave(Tag<Fn::wkeLoadHTMLW>, View& view, const wchar_t* html) {
    view.navigation().LoadHtml(engines::Utf16ToUtf8(html ? html : L""), "");
}

void Behave(Tag<Fn::wkeLoadFileW>, View& view, const wchar_t* path) {
    if (path) view.navigation().Navigate(FileUrl(path));
}

const wchar_t* Behave(Tag<Fn::wkeGetTitleW>, View& view) { return view.script().Title(); }

// The document is loaded as if it came from the base URL: in standards mode when it says so, with
// the base's origin, its relative addresses resolving against it.
void Behave(Tag<Fn::wkeLoadHtmlWithBaseUrl>, View& view, const char* html, const char* baseUrl) {
    view.navigation().LoadHtml(html ? html : "", baseUrl ? baseUrl : "");
}

// Navigation and page state

// The body goes as a form's (application/x-www-form-urlencoded), as the bytes given.
void Behave(Tag<Fn::wkePostURLW>, View& view, const wchar_t* url, const char* data, int length) {
    if (url)
        view.navigation().PostUrl(engines::Utf16ToUtf8(url),
                                  data && length > 0 ? std::string(data, length) : std::string());
}

bool Behave(Tag<Fn::wkeCanGoBack>, View& view) { return view.navigation().CanGo(-1); }
bool Behave(Tag<Fn::wkeGoBack>, View& view) { return view.navigation().Go(-1); }
bool Behave(Tag<Fn::wkeCanGoForward>, View& view) { return view.navigation().CanGo(1); }
bool Behave(Tag<Fn::wkeGoForward>, View& view) { return view.navigation().Go(1); }
void Behave(Tag<Fn::wkeReload>, View& view) { view.navigation().Reload(); }
void Behave(Tag<Fn::wkeStopLoading>, View& view) { view.navigation().StopLoading(); }
bool Behave(Tag<Fn::wkeIsLoading>, View& view) { return view.navigation().Loading().loading; }
bool Behave(Tag<Fn::wkeIsLoadingSucceeded>, View& view) { return view.navigation().Loading().succeeded; }
bool Behave(Tag<Fn::wkeIsLoadingFailed>, View& view) { return view.navigation().Loading().failed; }
bool Behave(Tag<Fn::wkeIsLoadingCompleted>, View& view) { return view.navigation().Loading().completed; }
bool Behave(Tag<Fn::wkeIsDocumentReady>, View& view) { return view.navigation().Loading().documentReady; }
const char* Behave(Tag<Fn::wkeGetURL>, View& view) { return view.navigation().Url().c_str(); }
// The page's transient activation: what a click or a key press gives it for a few seconds.
// Inside the routine for a window the page opened, the page waits for the routine and its own
// activation is spent on the window: the engine knows the answer.
bool Behave(Tag<Fn::wkeIsProcessingUserGesture>, View& view) {
    const std::optional<bool> known = view.openedWindows().RoutineForUserAction();
    return known ? *known : view.script().UserActivationActive();
}
const char* Behave(Tag<Fn::wkeGetSource>, View& view) { return view.script().Source(); }

// The main frame is kMainFrame, whose script state is handle 1 too; every other frame, in the
// page's process or one of its own, has a handle of its own (and no script state).
const auto kMainFrameState = reinterpret_cast<wkeExecState>(1);
wkeWebFrameHandle Behave(Tag<Fn::wkeWebFrameGetMainFrame>, View&) { return kMainFrame; }
bool Behave(Tag<Fn::wkeIsMainFrame>, View&, wkeWebFrameHandle frame) { return frame == kMainFrame; }
bool Behave(Tag<Fn::wkeIsWebRemoteFrame>, View& view, wkeWebFrameHandle frame) {
    return view.page().frames().IsRemote(frame);
}

const char* Behave(Tag<Fn::wkeGetFrameUrl>, View& view, wkeWebFrameHandle frame) {
    return view.navigation().FrameUrl(frame);
}

// Script

wkeJsValue Behave(Tag<Fn::wkeRunJS>, View& view, const char* script) { return view.script().Run(script ? script : ""); }

wkeJsValue Behave(Tag<Fn::wkeRunJSW>, View& view, const wchar_t* script) {
    return view.script().Run(engines::Utf16ToUtf8(script));
}

// In a closure the script is a function's body: `return` gives its value.
wkeJsValue Behave(Tag<Fn::wkeRunJsByFrame>, View& view, wkeWebFrameHandle frame, const char* script, bool inClosure) {
    const std::string body = script ? script : "";
    return view.script().RunInFrame(frame, inClosure ? "(function(){" + body + "\n})()" : body);
}

wkeExecState Behave(Tag<Fn::wkeGlobalExec>, View&) { return kMainFrameState; }

wkeExecState Behave(Tag<Fn::wkeGetGlobalExecByFrame>, View&, wkeWebFrameHandle frame) {
    return frame == kMainFrame ? kMainFrameState : nullptr;
}

// The style sheet goes into the document as a style element, so it applies as the page's own.
void Behave(Tag<Fn::wkeInsertCSSByFrame>, View& view, wkeWebFrameHandle frame, const char* css) {
    if (!css) return;
    const std::string text = DumpJson(Json(std::string(css)));
    view.script().RunInFrame(frame, "(function(){const s=document.createElement('style');s.textContent=" + text +
                                        ";(document.head||document.documentElement).appendChild(s)})()");
}

// Settings kept as the host sets them

// Where cookies and storage last: the browser keeps both in its profile, so each of these chooses
// the profile's folder (for a cookie file's path, its folder). Empty or null: the default folder.
void ChooseProfileFolder(const wchar_t* folder) {
    if (Browser* const browser = g_browser) browser->ChooseProfileFolder(folder ? folder : L"");
}
std::wstring FolderOf(const wchar_t* file) {
    const std::wstring path = file ? file : L"";
    const std::size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}
void Behave(Tag<Fn::wkeSetCookieJarPath>, View&, const wchar_t* folder) { ChooseProfileFolder(folder); }
void Behave(Tag<Fn::wkeSetCookieJarFullPath>, View&, const wchar_t* file) {
    ChooseProfileFolder(FolderOf(file).c_str());
}
void Behave(Tag<Fn::wkeSetLocalStorageFullPath>, View&, const wchar_t* folder) { ChooseProfileFolder(folder); }

// Editing: the browser's own editing commands, as the keys that carry them run them.

void Behave(Tag<Fn::wkeEditorSelectAll>, View& view) { view.editing().Command("selectAll"); }
void Behave(Tag<Fn::wkeEditorCopy>, View& view) { view.editing().CopyToClipboard("copy"); }
void Behave(Tag<Fn::wkeEditorCut>, View& view) { view.editing().CopyToClipboard("cut"); }
void Behave(Tag<Fn::wkeEditorPaste>, View& view) { view.editing().Paste(); }
void Behave(Tag<Fn::wkeEditorDelete>, View& view) { view.editing().Command("deleteForward"); }
void Behave(Tag<Fn::wkeEditorUndo>, View& view) { view.editing().Command("undo"); }
void Behave(Tag<Fn::wkeEditorRedo>, View& view) { view.editing().Command("redo"); }
// The selection goes; the caret stays where the selection ended.
void Behave(Tag<Fn::wkeEditorUnSelect>, View& view) { view.editing().CollapseSelection(); }
void Behave(Tag<Fn::wkeSetEditable>, View& view, bool editable) { view.editing().SetEditable(editable); }

// Cookies and identity

void Behave(Tag<Fn::wkeSetCookie>, View& view, const char* url, const char* cookie) {
    if (cookie) view.network().SetCookie(url ? url : "", cookie);
}

const char* Behave(Tag<Fn::wkeGetCookie>, View& view) { return view.network().Cookies().c_str(); }

const wchar_t* Behave(Tag<Fn::wkeGetCookieW>, View& view) {
    // Each thread's own, valid until its next call.
    thread_local std::wstring kept;
    kept = engines::Utf8ToUtf16(view.network().Cookies());
    return kept.c_str();
}

void Behave(Tag<Fn::wkeSetCookieEnabled>, View& view, bool enabled) { view.network().SetCookiesEnabled(enabled); }
bool Behave(Tag<Fn::wkeIsCookieEnabled>, View& view) { return view.cookieEnabled; }
void Behave(Tag<Fn::wkeSetUserAgentW>, View& view, const wchar_t* agent) {
    view.emulation().SetUserAgent(engines::Utf16ToUtf8(agent));
}
const char* Behave(Tag<Fn::wkeGetUserAgent>, View& view) { return view.emulation().UserAgent(); }

void Behave(Tag<Fn::wkeSetMediaVolume>, View& view, float volume) { view.script().SetMediaVolume(volume); }
float Behave(Tag<Fn::wkeGetMediaVolume>, View& view) { return view.volume; }

// Behaviour: each reaches every page the view makes (emulation.cpp, network.cpp, painting.cpp).

// A factor outside a browser's zoom range (0.25 to 5) changes nothing.
void Behave(Tag<Fn::wkeSetZoomFactor>, View& view, float factor) { view.emulation().SetZoom(factor); }
float Behave(Tag<Fn::wkeGetZoomFactor>, View& view) { return view.zoom; }
void Behave(Tag<Fn::wkeSetMouseEnabled>, View& view, bool enabled) { view.editing().SetMouseEnabled(enabled); }
void Behave(Tag<Fn::wkeSetTouchEnabled>, View& view, bool enabled) { view.emulation().SetTouchEnabled(enabled); }
// Switched off, window.open and links to other windows load in this view.
void Behave(Tag<Fn::wkeSetNavigationToNewWindowEnable>, View& view, bool enabled) {
    view.emulation().SetNewWindowsEnabled(enabled);
}
void Behave(Tag<Fn::wkeSetCspCheckEnable>, View& view, bool enabled) { view.emulation().SetCspChecked(enabled); }
void Behave(Tag<Fn::wkeSetMemoryCacheEnable>, View& view, bool enabled) {
    view.network().SetMemoryCacheEnabled(enabled);
}
// Drags that start in the page.
void Behave(Tag<Fn::wkeSetDragEnable>, View& view, bool enabled) { view.emulation().SetDragEnabled(enabled); }
// Files dropped onto the view (wkeSetDragFiles).
void Behave(Tag<Fn::wkeSetDragDropEnable>, View& view, bool enabled) { view.emulation().SetDropEnabled(enabled); }

// The engine takes the strings over: each is read and freed here (a host never frees them).
void Behave(Tag<Fn::wkeSetDragFiles>, View& view, const POINT* point, const POINT*, wkeString* files, int count) {
    if (!files || count <= 0) return;
    std::vector<std::wstring> paths;
    for (int i = 0; i < count; ++i)
        if (std::optional<std::wstring> path = HostStrings().Take(files[i])) paths.push_back(std::move(*path));
    if (point) view.emulation().DropFiles(*point, paths);
}

void Behave(Tag<Fn::wkeSetViewProxy>, View& view, const wkeProxy* proxy) { view.SetProxy(proxy); }

void Behave(Tag<Fn::wkeSetDeviceParameter>, View& view, const char* name, const char*, int number, float real) {
    view.emulation().SetDeviceParameter(name, number, real);
}

void Behave(Tag<Fn::wkeSetHeadlessEnabled>, View& view, bool headless) { view.painting().SetHeadless(headless); }
void Behave(Tag<Fn::wkeGC>, View& view, int intervalSeconds) { view.tools().CollectGarbage(intervalSeconds); }

// The length is in bytes. The string is the host's until it hands it to wkeSetDragFiles.
wkeString Behave(Tag<Fn::wkeCreateStringW>, const wchar_t* text, std::size_t length) {
    return HostStrings().Make(text ? std::wstring(text, text + length / sizeof(wchar_t)) : std::wstring());
}

// The browser's own developer tools serve the page; the path of others is not needed.
void Behave(Tag<Fn::wkeShowDevtools>, View& view, const wchar_t*, wkeCallback routine, void* param) {
    view.tools().ShowDevtools(routine, param);
}

template <typename... A>
constexpr bool kOnView = false;
template <typename... Rest>
constexpr bool kOnView<wkeWebView, Rest...> = true;

// Finds the view for its handle; an unknown view answers neutrally. The page-event
// subscriptions, (view, routine, user value), are kept by the event's function name.
template <typename R, Fn F, typename... Rest>
R OnView(const char* name, wkeWebView handle, Rest... rest) {
    View* view = Find(handle);
    if (!view) return R();
    if constexpr (F == Fn::wkeNetGetFavicon) {
        // Not a subscription: one answer per call.
        const auto [routine, param] = std::tuple<Rest...>(rest...);
        return view->network().RequestFavicon(reinterpret_cast<wkeNetGetFaviconRoutine>(routine), param) ? 1 : 0;
    } else if constexpr (std::is_same_v<std::tuple<Rest...>, std::tuple<wkeCallback, void*>>) {
        const int event = engines::EventIndex(name);
        view->Subscribe(event, rest...);
        view->OnSubscribed(event);
        return R();
    } else {
        return static_cast<R>(Behave(Tag<F>{}, *view, rest...));
    }
}

// The caret's rectangle comes back through the hidden result pointer, before the view.
wkeRect* Caret(wkeRect* result, wkeWebView handle) {
    View* view = Find(handle);
    if (result) *result = view ? view->editing().CaretRect() : wkeRect{};
    return result;
}

template <typename R, Fn F, typename... A>
R Run(const char* name, A... arguments) {
    if constexpr (F == Fn::wkeGetCaretRect)
        return Caret(arguments...);
    else if constexpr (kOnView<A...>)
        return OnView<R, F>(name, arguments...);
    else
        return static_cast<R>(Behave(Tag<F>{}, arguments...));
}

}  // namespace

View* ViewOf(wkeWebView handle) { return Find(handle); }

}  // namespace browser

// Readers of what the engine hands out, beyond the 130 functions: script values and engine
// strings. A value's text stays valid while the value is kept; a string's while the process runs.
extern "C" {

// 0 undefined (or no value), 1 null, 2 boolean, 3 number, 4 string, 5 object or array, 6 thrown.
int WKE_CALL quilloraJsType(wkeJsValue value) {
    browser::Browser* const engine = browser::g_browser;
    return static_cast<int>(engine ? engine->scriptValues().KindOf(value) : browser::ScriptKind::Undefined);
}

// UTF-8: a string as it is, another value as JSON, a throw's message; empty for undefined.
const char* WKE_CALL quilloraJsText(wkeJsValue value) {
    browser::Browser* const engine = browser::g_browser;
    return engine ? engine->scriptValues().TextOf(value) : "";
}

// A number's value, a boolean's 0 or 1, otherwise 0.
double WKE_CALL quilloraJsNumber(wkeJsValue value) {
    browser::Browser* const engine = browser::g_browser;
    return engine ? engine->scriptValues().NumberOf(value) : 0;
}

// An engine string's text (UTF-16, NUL-ended); empty for null.
const wchar_t* WKE_CALL quilloraStringText(wkeString string) {
    return string ? reinterpret_cast<const std::wstring*>(string)->c_str() : L"";
}

// Replaces an engine string's text: how a prompt's routine gives its answer.
void WKE_CALL quilloraSetStringText(wkeString string, const wchar_t* text) {
    if (string) *reinterpret_cast<std::wstring*>(string) = text ? text : L"";
}

}  // extern "C"

#define BROWSER_EXPORT(result, name, parameters, arguments)                                       \
    extern "C" result WKE_CALL name parameters {                                                  \
        return browser::Run<result, browser::Fn::name>(#name WKE_ARGUMENTS_AFTER_NAME arguments); \
    }
#define WKE_ARGUMENTS_AFTER_NAME(...) __VA_OPT__(, ) __VA_ARGS__
WKE_FUNCTIONS(BROWSER_EXPORT)
#undef BROWSER_EXPORT

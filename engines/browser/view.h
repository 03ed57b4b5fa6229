// A view of the browser engine: a page of the browser, its state as the host set it, and the
// image its frames are decoded into. Lives on the thread that created it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "engine/wke.h"
#include "engine/wke_events.h"
#include "engines/browser/browser.h"
#include "engines/browser/channel.h"
#include "engines/browser/devtools_bridge.h"
#include "engines/browser/input.h"
#include "engines/browser/page_frames.h"
#include "engines/browser/thread_rule.h"
#include "engines/common/view_state.h"

namespace browser {

class View : public engines::ViewState {
public:
    // Null when the thread's channel cannot be made.
    static std::unique_ptr<View> Create(wkeWebView handle, Browser& browser);
    ~View();

    void Navigate(std::string address);
    void Resize(int width, int height);
    void SetTransparent(bool transparent);
    void SetFocused(bool focused);
    // Sends an input command to the page; false while there is no page.
    bool SendInput(const char* method, Json params);
    bool HasPage() const { return page_ != nullptr; }
    // The focused editable element's caret in view coordinates; waits (bounded) for the page.
    wkeRect CaretRect();
    // The page's title, valid until the next call; waits (bounded) for the page.
    const wchar_t* Title();
    // Runs a script in the page and keeps what it gives (bounded wait); 0 without an answer.
    wkeJsValue RunScript(const std::string& script);
    // In the frame's main world; 0 for a frame without one (or none of this page).
    wkeJsValue RunScriptInFrame(wkeWebFrameHandle frame, const std::string& script);
    // Null for a frame with no address yet.
    const char* FrameUrl(wkeWebFrameHandle frame);
    bool IsRemoteFrame(wkeWebFrameHandle frame) const { return frames_.IsRemote(frame); }

    // Cookies and identity.
    void SetCookie(const std::string& url, const std::string& line);
    const std::string& Cookies();
    void SetCookiesEnabled(bool enabled);
    void SetUserAgent(const std::string& agent);
    const char* UserAgent();

    // Editing: an editing command of the browser's on the focused element ("selectAll",
    // "copy", "paste", "undo"...), as a key press carrying it would run it.
    void EditingCommand(const char* command);
    // The selection collapses to its end, where it is: in a field, or in the document.
    void CollapseSelection();
    // 0 (silent) to 1; what is outside is brought to the nearest.
    void SetMediaVolume(float value);
    void ApplyMediaVolume();
    // The cursor the page asks for where the pointer is, and setting it (WM_SETCURSOR).
    wkeCursorType PageCursor() const { return cursor_; }
    void ApplyCursor() const;
    void SetPageCursor(wkeCursorType cursor);
    // "copy" or "cut" as the page's own keys would do it; what the page copied goes to the
    // system's clipboard as well.
    void CopyToClipboard(const char* command);
    // The browser's clipboard takes the system's text, so that the page's next paste pastes what
    // the user copied anywhere.
    void FillBrowserClipboard();
    void Paste();
    void SetEditable(bool editable);
    // No frames while asleep.
    void Sleep();
    void Wake();

    // Navigation and page state.
    bool CanGo(int step);
    bool Go(int step);
    void Reload();
    void StopLoading();
    // The address the page is at, from the browser's history (bounded wait).
    const std::string& Url();
    const char* Source();
    int ContentWidth();
    int ContentHeight();
    // The loading state, read from the document the page shows (bounded wait).
    struct LoadingState {
        bool loading = false;
        bool succeeded = false;
        bool failed = false;
        bool completed = false;
        bool documentReady = false;
    };
    LoadingState Loading();
    // Whether the page has the transient activation a user's input gives (bounded wait).
    bool UserActivationActive();

    // Page events (page_events.cpp). A subscription changed: some events need the page's help.
    void OnSubscribed(int event);
    // Loads `url` with the body as a form's POST.
    void PostUrl(std::string url, std::string body);
    // Loads the document as if it came from the base URL; a base the browser does not fetch
    // itself gives the document as a data URL.
    void LoadHtml(std::string html, std::string baseUrl);
    // Reads the page's icon and gives it to the routine once; false without a page.
    bool RequestFavicon(wkeNetGetFaviconRoutine routine, void* param);

    // A UTF-16 character from the host; a surrogate pair's halves arrive one at a time.
    bool TakeCharacter(unsigned unit, std::wstring& text);

    Clicks clicks;

    // Behaviour (behaviour.cpp): how the page zooms, what input and navigation it takes, how it
    // loads, and the device it believes it runs on. Kept while there is no page, and given to
    // every page the view makes.
    void SetZoom(float factor);
    // The view's device pixels per CSS pixel: its zoom on the host's device pixel ratio.
    float DevicePixelsPerCss() const { return zoom * pixelRatio; }
    // A view pixel in the page's CSS pixels.
    int PageCoordinate(int viewPixel) const;
    void SetMouseEnabled(bool enabled) { mouseEnabled_ = enabled; }
    bool MouseEnabled() const { return mouseEnabled_; }
    void SetTouchEnabled(bool enabled);
    void SetNewWindowsEnabled(bool enabled);
    void SetCspChecked(bool checked);
    void SetMemoryCacheEnabled(bool enabled);
    void SetDragEnabled(bool enabled);
    // The left button came up at a point of the view.
    void EndHeldDrag(int x, int y);
    void SetDropEnabled(bool enabled) { dropEnabled_ = enabled; }
    // Files dragged onto the view and dropped at a point of it.
    void DropFiles(POINT point, const std::vector<std::wstring>& paths);
    // Null or a record of type 0: no proxy.
    void SetProxy(const wkeProxy* proxy);
    void SetDeviceParameter(const char* name, const char* text, int number, float real);
    void SetHeadless(bool headless);
    void CollectGarbage(int intervalSeconds);
    void ShowDevtools(wkeCallback routine, void* param);

private:
    void ApplyBehaviour();
    void ApplyScreencast();
    void ApplyNewWindows();
    // Tells the screencast the scale the page is drawn at.
    void ApplyScale();
    Json DeviceMetrics() const;
    // The page is made again in a browser context with the current proxy.
    void RemakePage();
    void MakeContextThenAttach();
    void DisposeContext();
    // Hands the developer tools' address to the system once the page is in a browser that serves them.
    void OpenDevtools();
    // The tools' bridge goes with the page it was made for.
    void CloseDevtools();

    bool mouseEnabled_ = true;
    bool touchEnabled_ = false;
    bool newWindowsEnabled_ = true;
    std::string newWindowScript_;  // the identifier of the script that keeps new windows in the view
    bool cspChecked_ = true;
    bool memoryCacheEnabled_ = true;
    bool dragEnabled_ = true;
    bool dropEnabled_ = true;
    bool headless_ = false;
    std::string proxy_;      // the browser's form, "scheme://host:port"; empty: none
    std::string proxyUser_;  // the proxy's credentials, given when it asks for them
    std::string proxyPassword_;
    std::string context_;       // the browser context the page is made in; empty: the default one
    std::string contextProxy_;  // the proxy that context was made with
    bool makingContext_ = false;
    int screenWidth_ = 0;  // 0: the browser's own
    int screenHeight_ = 0;
    int hardwareConcurrency_ = 0;
    int maxTouchPoints_ = 0;
    bool devtoolsWanted_ = false;
    std::shared_ptr<DevtoolsBridge> devtools_;

    // The thread that made the view: the one its page's news and commands are handled on.
    ThreadRule thread_{"view", ThreadRule::Owner::MakingThread};

    View(wkeWebView handle, Browser& browser) : handle_(handle), browser_(browser) {}

    // What answers to the making of a page need of its view, on the thread they come on.
    struct PageRequest {
        Browser* browser;
        std::weak_ptr<Channel> channel;
        std::weak_ptr<ViewLink> link;
        View* view;
        unsigned generation;

        void AttachTo(const std::string& target) const;
        // The view may make a page again.
        void Abandon() const;
    };
    void Attach();
    void OnAttached(const std::shared_ptr<Session>& session, unsigned generation);
    // Navigates to the address the host asked for once the page's renderer has taken every
    // command sent before (the page-event script among them).
    void NavigateOnceReady();
    // The host's load of `address`, carrying what is pending.
    void Load(std::string address);
    // Navigates the page to the address the host loaded last, once the page may navigate.
    void StartNavigation();
    void OnLost();
    void OnPageGone();
    void ShowFrame();
    void Send(const char* method, Json params);
    // What a reply becomes when the link to the browser ends before it: nothing, or `then` with
    // no result.
    enum class WhenLinkEnds { Answer, Drop };
    // Sends a command whose reply `then` takes on this view's thread (never after the view is gone).
    void SendThen(const char* method, Json params, std::function<void(const Json* result)> then,
                  WhenLinkEnds whenLinkEnds = WhenLinkEnds::Answer);
    // The history's entries and the current one's index; false without an answer. It starts with
    // the first address the host loaded, not with the blank page the page was made with.
    bool History(Json& entries, int& current);
    // The entry `step` away from the current one (0: the current one), if there is one.
    std::optional<Json> HistoryEntry(int step);
    // The layout's content size, from the page (bounded wait).
    bool ContentSize(double& width, double& height);
    void ApplySize();
    void ApplyBackground();
    void ApplyFocus();
    void ApplyUserAgent();
    // The browser edits and copies only in a focused page, while a host's own Copy, Cut and Paste
    // (a menu item, a button) are picked with the focus elsewhere: the page has the focus for the
    // command's time.
    class LentFocus {
    public:
        explicit LentFocus(View& view);
        ~LentFocus();
        LentFocus(const LentFocus&) = delete;
        LentFocus& operator=(const LentFocus&) = delete;

    private:
        View& view_;
        bool lent_;  // by this one, the outermost of those alive
    };
    // Sends a command to the page and waits (bounded) for its result; null without one or a page.
    std::optional<Json> Call(const char* method, Json params);
    // Evaluates an expression in the page and waits (bounded) for its value; null without one.
    std::optional<Json> Evaluate(const char* expression);
    std::optional<Json> EvaluateInEngineWorld(const std::string& expression);
    std::int64_t EngineWorldContext();

    // Page events (page_events.cpp).
    void EnablePageEvents();
    void OnPageEvent(const std::string& session, const std::string& method, const Json& params);
    // A frame of the page in a process of its own, attached; its session ended.
    void OnFrameAttached(const std::shared_ptr<Session>& frame);
    void OnFrameDetached(const std::string& session);
    // The session the event in hand came from.
    std::shared_ptr<Session> SessionHeardFrom() const;
    // Whether OnPageEvent acts on an event; asked on the reading thread.
    static bool Hears(const std::string& method, const Json* params);
    using EventHandler = void (View::*)(const Json&);
    static EventHandler HandlerOf(const std::string& method);
    void OnNavigateReply(const Json* result);
    void OnFrameNavigated(const Json& params);
    void OnNavigatedWithinDocument(const Json& params);
    // A frame's address changed: the main frame's is the page's.
    void ReportUrl(wkeWebFrameHandle frame, const std::string& url);
    // Whether a routine may refuse navigations (their requests are then held).
    bool NavigationRoutine() const;
    void OnFrameStartedLoading(const Json& params);
    void OnFrameStoppedLoading(const Json& params);
    void OnFrameRequestedNavigation(const Json& params);
    void OnLifecycleEvent(const Json& params);
    void OnDialogOpening(const Json& params);
    void OnWindowOpen(const Json& params);
    void OnFileChooserOpened(const Json& params);
    std::wstring InputAttribute(const Json& backendNodeId, const char* name);
    // A drop-down list of the page opened: the system's menu offers its items.
    void ChooseFromList(const Json& items, const Json& selected, const Json& bounds, std::int64_t context);
    void OnRequestPaused(const Json& params);
    void OnAuthRequired(const Json& params);
    void OnConsoleApiCalled(const Json& params);
    void OnExceptionThrown(const Json& params);
    void OnContextCreated(const Json& params);
    void OnContextDestroyed(const Json& params);
    void OnContextsCleared(const Json& params);
    void OnRequestWillBeSent(const Json& params);
    void OnResponseReceived(const Json& params);
    void OnLoadingFinished(const Json& params);
    void OnLoadingFailed(const Json& params);
    void OnDownloadWillBegin(const Json& params);
    void OnBindingCalled(const Json& params);
    // A resource's bytes, loaded by the browser for the page (none when it failed), to `give`.
    void LoadResource(const std::string& url, std::function<void(const std::vector<BYTE>&)> give);
    void ReadStream(const std::string& stream, std::shared_ptr<std::vector<BYTE>> bytes,
                    std::function<void(const std::vector<BYTE>&)> give);
    // Bytes the page's own fetch reads.
    void FetchInPage(const std::string& url, std::function<void(const std::vector<BYTE>&)> give);
    void ApplyInterception();
    void FireLoadingFinish(const std::string& url, wkeLoadingResult result, const std::string& reason);
    wkeWebFrameHandle FrameHandle(const std::string& frameId);
    void* JobOf(const std::string& requestId);

    // Calls the event's routine, if one is subscribed: whether one was, or (for a routine with
    // a result) its result. The routine may destroy the view: see alive_.
    template <typename Routine, typename... A>
    auto Fire(const char* function, A... arguments) {
        using Result = std::invoke_result_t<Routine, wkeWebView, void*, A...>;
        const engines::Subscription& subscription = subscriptions[engines::EventIndex(function)];
        const auto routine = reinterpret_cast<Routine>(subscription.routine);
        if constexpr (std::is_void_v<Result>) {
            if (routine) routine(handle_, subscription.param, arguments...);
            return routine != nullptr;
        } else {
            return routine ? std::optional<Result>(routine(handle_, subscription.param, arguments...)) : std::nullopt;
        }
    }

    wkeWebView handle_;
    Browser& browser_;  // the engine's supervisor of the browser, which made the view
    std::shared_ptr<Channel> channel_;
    std::shared_ptr<ViewLink> link_;
    std::string address_;  // empty until the host loads something

    bool focused_ = false;
    bool focusLent_ = false;
    bool attaching_ = false;
    bool mainFrameLoading_ = false;   // a main-frame navigation started and has not stopped
    bool navigationWaiting_ = false;  // the host's load waits for the page to be made or remade
    bool pageReady_ = false;          // the page made has taken the host's settings: it may navigate
    wkeCursorType cursor_ = kWkeCursorArrow;
    std::int64_t engineContext_ = 0;  // the main frame's context of the engine's world, 0 while none
    std::shared_ptr<Session> page_;   // the page's session; null while there is none
    unsigned generation_ = 0;         // one more at each loss of the page
    wchar_t pendingHighSurrogate_ = 0;
    std::wstring title_;
    std::string source_;
    std::string cookies_;
    std::string browserUserAgent_;
    std::string url_;
    bool navigationFailed_ = false;  // the browser refused the host's last navigation
    bool screencasting_ = false;     // the page's screencast was started and not stopped since

    // Page-event state of the current page.
    std::wstring lastTitle_;
    std::string mainUrl_;
    // False once the view is gone: a routine may destroy the view it is called for.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    bool errorPage_ = false;  // the main frame shows the browser's error page
    wkeNavigationType nextNavigationType_ = WKE_NAVIGATION_OTHER;
    // Which requests the browser holds for the view.
    enum class Interception { None, Documents, All };
    Interception interception_ = Interception::None;
    std::set<std::string> proxyAnswered_;     // requests the proxy's credentials went with
    std::optional<std::string> pendingPost_;  // the body of the host's next navigation
    // The document the host's next navigation gets; an opaque one has an origin of its own, as
    // one in a data URL has.
    struct HostDocument {
        std::string html;
        bool opaque = false;
    };
    std::optional<HostDocument> pendingHtml_;
    PageFrames frames_;
    std::string heardFrom_;  // the session of the event in hand: the page's or a frame's
    struct ScriptContext {
        wkeWebFrameHandle frame;
        int world;
    };
    std::map<std::pair<std::string, std::int64_t>, ScriptContext> contexts_;  // by session and id
    struct Request {
        std::string url;
        void* job;
        bool mainDocument;  // the main frame's document: its failure ends the page's loading
    };
    std::map<std::string, Request> requests_;  // by the browser's request id
    std::uintptr_t nextJob_ = 1;
};

// The view of a handle the engine gave out, or null (exports.cpp).
View* FindView(wkeWebView handle);

}  // namespace browser

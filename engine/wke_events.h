// What an engine passes to the routine of each page-event subscription (wkeOn…, wkeNetOnResponse,
// wkeNetGetFavicon): the view, the user value given at subscription, then the event's own
// arguments. Every routine runs on the thread that made the view. The engine calls with its C
// convention (the types below); a routine given to WebViewHost is __stdcall with the same
// arguments, its thunk bridging the two.
//
// Engine strings (wkeString) handed to a routine are valid during the call; the browser engine's
// `quilloraStringText` reads one, `quilloraSetStringText` writes the one a prompt answers with.
#pragma once

#include <cstddef>

#include "engine/wke.h"

// Frames: the main frame is handle 1; other frames get handles of their own.

// How a navigation came about.
enum wkeNavigationType : int {
    WKE_NAVIGATION_LINK_CLICK = 0,
    WKE_NAVIGATION_FORM_SUBMIT = 1,
    WKE_NAVIGATION_BACK_FORWARD = 2,
    WKE_NAVIGATION_RELOAD = 3,
    WKE_NAVIGATION_FORM_RESUBMIT = 4,
    WKE_NAVIGATION_OTHER = 5,
};

enum wkeLoadingResult : int { WKE_LOADING_SUCCEEDED = 0, WKE_LOADING_FAILED = 1, WKE_LOADING_CANCELED = 2 };

enum wkeConsoleLevel : int {
    WKE_CONSOLE_DEBUG = 0,
    WKE_CONSOLE_LOG = 1,
    WKE_CONSOLE_INFO = 2,
    WKE_CONSOLE_WARNING = 3,
    WKE_CONSOLE_ERROR = 4,
};

// Bytes the engine lends a routine for the call's duration.
struct wkeBytes {
    const void* data;
    std::size_t length;
};

extern "C" {
// The page's title, or the main frame's address, changed.
typedef void(WKE_CALL* wkeTitleChangedRoutine)(wkeWebView view, void* param, wkeString title);
typedef void(WKE_CALL* wkeURLChangedRoutine)(wkeWebView view, void* param, wkeString url);
// Any frame's address changed.
typedef void(WKE_CALL* wkeURLChanged2Routine)(wkeWebView view, void* param, wkeWebFrameHandle frame, wkeString url);
// The page waits for these: an alert is then dismissed, a confirm takes the result, a prompt
// answers `result` (set with quilloraSetStringText) when the result is true and null otherwise.
typedef void(WKE_CALL* wkeAlertBoxRoutine)(wkeWebView view, void* param, wkeString message);
typedef wkeBool(WKE_CALL* wkeConfirmBoxRoutine)(wkeWebView view, void* param, wkeString message);
typedef wkeBool(WKE_CALL* wkePromptBoxRoutine)(wkeWebView view, void* param, wkeString message, wkeString defaultText,
                                               wkeString result);
// A navigation of a frame of the page is about to start; false refuses it.
typedef wkeBool(WKE_CALL* wkeNavigationRoutine)(wkeWebView view, void* param, wkeNavigationType type, wkeString url);
// The page asks for a new window (window.open, a link or a form aimed at another window): the
// view that should show it (the page's own window, its opener kept), or null for none.
typedef wkeWebView(WKE_CALL* wkeCreateViewRoutine)(wkeWebView view, void* param, wkeNavigationType type, wkeString url,
                                                   wkeString windowFeatures);
typedef void(WKE_CALL* wkeDocumentReadyRoutine)(wkeWebView view, void* param);
typedef void(WKE_CALL* wkeDocumentReady2Routine)(wkeWebView view, void* param, wkeWebFrameHandle frame);
// The main frame finished loading; `failedReason` is the browser's error text when it did not.
typedef void(WKE_CALL* wkeLoadingFinishRoutine)(wkeWebView view, void* param, wkeString url, wkeLoadingResult result,
                                                wkeString failedReason);
// The page started a download; the engine saves nothing, the routine takes it from here.
typedef wkeBool(WKE_CALL* wkeDownloadRoutine)(wkeWebView view, void* param, const char* url);
typedef void(WKE_CALL* wkeConsoleRoutine)(wkeWebView view, void* param, wkeConsoleLevel level, wkeString message,
                                          wkeString sourceName, unsigned sourceLine, wkeString stackTrace);
// A request of the page, by an id (`job`) that its end and its response share. The results of
// the begin and response routines are not used: the request is already on its way.
typedef wkeBool(WKE_CALL* wkeLoadUrlBeginRoutine)(wkeWebView view, void* param, const char* url, void* job);
typedef void(WKE_CALL* wkeLoadUrlEndRoutine)(wkeWebView view, void* param, const char* url, void* job, const void* body,
                                             int length);
typedef wkeBool(WKE_CALL* wkeNetResponseRoutine)(wkeWebView view, void* param, const char* url, void* job);
// A script context of a frame: its id as `context`; world 0 is the page's own.
typedef void(WKE_CALL* wkeDidCreateScriptContextRoutine)(wkeWebView view, void* param, wkeWebFrameHandle frame,
                                                         void* context, int extensionGroup, int worldId);
typedef void(WKE_CALL* wkeWillReleaseScriptContextRoutine)(wkeWebView view, void* param, wkeWebFrameHandle frame,
                                                           void* context, int worldId);
// The link under the mouse; empty when the mouse leaves it.
typedef void(WKE_CALL* wkeMouseOverUrlChangedRoutine)(wkeWebView view, void* param, wkeString url);
// A media element starts loading `url`; `element` is its tag name ("video", "audio").
typedef void(WKE_CALL* wkeWillMediaLoadRoutine)(wkeWebView view, void* param, const char* url, wkeString element);
// The page's icon, once per wkeNetGetFavicon: its address and its bytes (empty when it has none).
typedef void(WKE_CALL* wkeNetGetFaviconRoutine)(wkeWebView view, void* param, const char* url, const wkeBytes* icon);
// The view's new image: the device context holding it and the rectangle that changed.
typedef void(WKE_CALL* wkePaintUpdatedRoutine)(wkeWebView view, void* param, HDC dc, int x, int y, int width,
                                               int height);
// The developer tools were shown.
typedef void(WKE_CALL* wkeDevtoolsShownRoutine)(wkeWebView view, void* param);
}

// Every page event in one list, from which the engines' tables and WebViewHost's subscriptions are
// made: X(name, the function that subscribes it, its routine's type, how many pointer-sized
// arguments the engine passes to the routine, the key WebViewHost keeps the routine's thunk under
// on its view). In the order WebViewHost's ReleaseAllEvents visits them.
#define WKE_PAGE_EVENTS(X)                                                                                        \
    X(TitleChanged, wkeOnTitleChanged, wkeTitleChangedRoutine, 3, "kxOnTitleChange")                              \
    X(UrlChanged, wkeOnURLChanged, wkeURLChangedRoutine, 3, "kxOnUrlChange")                                      \
    X(UrlChanged2, wkeOnURLChanged2, wkeURLChanged2Routine, 4, "kxOnUrlChange2")                                  \
    X(AlertBox, wkeOnAlertBox, wkeAlertBoxRoutine, 3, "kxOnAlertBox")                                             \
    X(ConfirmBox, wkeOnConfirmBox, wkeConfirmBoxRoutine, 3, "kxOnConfirmBox")                                     \
    X(PromptBox, wkeOnPromptBox, wkePromptBoxRoutine, 5, "kxOnPromptBox")                                         \
    X(Navigation, wkeOnNavigation, wkeNavigationRoutine, 4, "kxOnNavigation")                                     \
    X(CreateView, wkeOnCreateView, wkeCreateViewRoutine, 5, "kxOnCreateView")                                     \
    X(DocumentReady, wkeOnDocumentReady, wkeDocumentReadyRoutine, 2, "kxOnDocumentReady")                         \
    X(DocumentReady2, wkeOnDocumentReady2, wkeDocumentReady2Routine, 3, "kxOnDocumentReady2")                     \
    X(LoadingFinish, wkeOnLoadingFinish, wkeLoadingFinishRoutine, 5, "kxOnLoadingFinish")                         \
    X(Download, wkeOnDownload, wkeDownloadRoutine, 3, "kxOnDownload")                                             \
    X(Console, wkeOnConsole, wkeConsoleRoutine, 7, "kxOnConsole")                                                 \
    X(LoadUrlBegin, wkeOnLoadUrlBegin, wkeLoadUrlBeginRoutine, 4, "kxOnLoadUrlBegin")                             \
    X(LoadUrlEnd, wkeOnLoadUrlEnd, wkeLoadUrlEndRoutine, 6, "kxOnLoadUrlEnd")                                     \
    X(PaintUpdated, wkeOnPaintUpdated, wkePaintUpdatedRoutine, 7, "kxOnPaintUpdate")                              \
    X(ScriptContextCreated, wkeOnDidCreateScriptContext, wkeDidCreateScriptContextRoutine, 6,                     \
      "kxOnDidCreateScriptContext")                                                                               \
    X(ScriptContextReleased, wkeOnWillReleaseScriptContext, wkeWillReleaseScriptContextRoutine, 5,                \
      "kxOnWillReleaseScriptContext")                                                                             \
    X(NetResponse, wkeNetOnResponse, wkeNetResponseRoutine, 4, "kxOnResponse")                                    \
    X(MouseOverUrlChanged, wkeOnMouseOverUrlChanged, wkeMouseOverUrlChangedRoutine, 3, "kxOnMouseOverUrlChanged") \
    X(MediaLoad, wkeOnWillMediaLoad, wkeWillMediaLoadRoutine, 4, "kxOnWillMediaLoad")                             \
    X(DevtoolsShown, wkeShowDevtools, wkeDevtoolsShownRoutine, 2, "kxOnShowDevtools")                             \
    X(NetGetFavicon, wkeNetGetFavicon, wkeNetGetFaviconRoutine, 4, "kxOnNetGetFavicon")

// The web engine's C interface, as node.dll exports it.
//
// Every function uses the C calling convention (the caller removes the arguments). On the i686 build
// every argument occupies one 32-bit stack slot, except the 64-bit script value; on x86-64 every
// argument is one 64-bit slot of the machine's one calling convention. Handles are opaque and
// pointer-sized.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>

// Every engine entry point and every page-event routine type is declared with this convention. On
// i686 the caller pops the arguments, so a routine that popped them itself, as a __stdcall one
// does, would leave the stack pointer off by the arguments' size after each call. On x86-64 MSVC
// accepts __cdecl and ignores it, so the same declarations serve both builds unchanged.
#define WKE_CALL __cdecl

// The tag struct is never defined, so a view handle cannot be dereferenced. Because each handle
// type has its own tag, passing a frame or string handle where a view is expected fails to compile
// instead of reaching the engine. A view comes from wkeCreateWebView and is handed back by
// wkeDestroyWebView.
typedef struct wkeViewTag* wkeWebView;
// A frame handle is always passed together with the view that owns it, as in wkeGetFrameUrl,
// wkeRunJsByFrame, wkeInsertCSSByFrame and wkeIsMainFrame. wkeWebFrameGetMainFrame gives the main
// frame's handle, and the frame routines of the page events give the others.
typedef struct wkeFrameTag* wkeWebFrameHandle;
// wkeGlobalExec returns the script execution state of a view's page, and wkeGetGlobalExecByFrame
// returns the state of one of its frames.
typedef struct wkeExecStateTag* wkeExecState;
// wkeCreateStringW builds an engine string from a UTF-16 pointer and an explicit length, so the
// text need not end in a NUL. wkeSetDragFiles takes an array of these strings with its element
// count.
typedef struct wkeStringTag* wkeString;
// The script value is a 64-bit integer on both builds. As a result of wkeRunJS, wkeRunJSW and
// wkeRunJsByFrame, it comes back in EDX:EAX on i686 and in RAX on x86-64, as the C convention
// returns 64-bit integers. Treat it as an opaque engine value, not as a number to compute with.
typedef std::int64_t wkeJsValue;
// The engine's truth value as it returns one: a byte, true whenever it is not 0. Read into a C++
// bool directly, any byte but 0 and 1 would be undefined behaviour.
typedef std::uint8_t wkeBool;

// The address of a routine that the engine calls with the C convention and a fixed number of
// pointer-sized arguments, the subscription's user value second. The host passes callback thunks
// here.
typedef void* wkeCallback;

// Only declared, so the type is incomplete here: it can travel only by pointer, as
// wkeInitializeEx's argument, and sizeof or a local variable of it will not compile.
struct wkeSettings;

// Four 32-bit ints with nothing between them make 16 bytes, the by-value size that forces
// wkeGetCaretRect's hidden-pointer form. Adding a field or widening one would change both the size
// and the bytes the engine writes through that pointer.
struct wkeRect {
    // The fields lie at offsets 0, 4, 8 and 12 in declaration order, x and y before w and h. The
    // engine fills them by those offsets, so reordering them would swap the values the host reads.
    int x;
    int y;
    int w;
    int h;
};

// The wkeSetDeviceParameter name by which the host gives a view its device pixels per CSS pixel
// (paramFloat; 1 unless set): the page lays out in view size / ratio CSS pixels and draws at the
// view's full size. A per-monitor-aware host sets it to the window's DPI / 96.
constexpr char kWkeDevicePixelRatio[] = "window.devicePixelRatio";

// What wkeGetCursorInfoType answers: the cursor the page asks for where the pointer is.
enum wkeCursorType : int {
    // Each value is spelled out because it must equal the int the engine returns from
    // wkeGetCursorInfoType. Changing a number, not the order of the lines, is what would break the
    // mapping. Casting a returned int outside 0 to 13 gives a value no enumerator names, so a
    // switch over this type needs a default branch.
    kWkeCursorArrow = 0,
    kWkeCursorCross = 1,
    kWkeCursorHand = 2,
    kWkeCursorIBeam = 3,
    kWkeCursorWait = 4,
    // Wait (4) and Progress (12) are separate values, so a host can show two different busy
    // pointers rather than folding one into the other.
    kWkeCursorHelp = 5,
    // Values 6 to 9 are the four resize shapes: the two axis-aligned ones first, then the two
    // diagonals named by the corners their arrows join.
    kWkeCursorSizeWestEast = 6,
    kWkeCursorSizeNorthSouth = 7,
    kWkeCursorSizeNortheastSouthwest = 8,
    kWkeCursorSizeNorthwestSoutheast = 9,
    // Size-all (10) is distinct from the four single-axis and diagonal resize values above it.
    kWkeCursorSizeAll = 10,
    kWkeCursorNotAllowed = 11,
    kWkeCursorProgress = 12,
    // Win32 hides the pointer when SetCursor is given a null handle, which is one way a host can
    // honour this value. Being 13, it is also the highest value the enum names.
    kWkeCursorNone = 13,  // the page hides the pointer
};

// The proxy record of wkeSetViewProxy: texts are UTF-8 and NUL-terminated.
#pragma pack(push, 1)
struct wkeProxy {
    // A signed 32-bit code at offset 0, read by the engine as the proxy's kind.
    std::int32_t type;
    // 100 bytes including the terminating NUL, so at most 99 bytes of UTF-8 text. A host name with
    // multi-byte characters fits fewer characters than that. For example, 99 bytes hold 33
    // three-byte characters.
    char hostname[100];
    // An unsigned 16-bit port at offset 104, so every port from 0 to 65535 fits. Nothing in this
    // record says which byte order the engine expects.
    std::uint16_t port;
    // At most 49 bytes of UTF-8 before the NUL. Cutting longer text at exactly 49 bytes can split
    // a multi-byte character and leave invalid UTF-8, so truncation has to stop at a character
    // boundary.
    char username[50];
    // Same 50-byte limit and same truncation rule as the user name. The field starts at offset
    // 156, right after the user name's 50 bytes.
    char password[50];
    // The record's last two bytes, at offset 206. Value-initialising with wkeProxy{} zeroes them
    // together with the code, the port and every text field.
    std::uint16_t reserved;
};
#pragma pack(pop)
static_assert(sizeof(wkeProxy) == 208, "the engine reads a 208-byte proxy record");
// The offsets follow the declaration: hostname at 4 after the 32-bit code, port at 4 + 100 = 104,
// username at 104 + 2 = 106, and password at 106 + 50 = 156. The reserved field then lands at 156
// + 50 = 206, which the 208-byte size check above confirms.
static_assert(offsetof(wkeProxy, hostname) == 4 && offsetof(wkeProxy, port) == 104 &&
                  offsetof(wkeProxy, username) == 106 && offsetof(wkeProxy, password) == 156,
              "proxy record layout");

// The engine returns wkeRect (16 bytes) by value. Its compiler passes a hidden pointer to the
// result as the first argument and hands the pointer back: on i686 it stays on the stack for the
// caller to remove like the others and comes back in EAX; on x86-64 it travels in RCX, which moves
// the view to RDX, and comes back in RAX. wkeGetCaretRect is declared in exactly that form, so
// every compiler we build with calls it the same way on both machines.

// clang-format off
// X(result, name, parameters, arguments): the 130 functions of node.dll.
#define WKE_FUNCTIONS(X)                                                                            \
    /* Start-up and views */                                                                        \
    X(void, wkeInitialize, (), ())                                                                  \
    X(void, wkeInitializeEx, (const wkeSettings* settings), (settings))                             \
    X(wkeBool, wkeIsInitialize, (), ())                                                                \
    X(wkeWebView, wkeCreateWebView, (), ())                                                         \
    X(void, wkeDestroyWebView, (wkeWebView view), (view))                                           \
    X(void, wkeSetHandle, (wkeWebView view, HWND window), (view, window))                           \
    X(HWND, wkeGetHostHWND, (wkeWebView view), (view))                                              \
    X(void, wkeSetTransparent, (wkeWebView view, bool transparent), (view, transparent))            \
    X(void, wkeSetUserKeyValue, (wkeWebView view, const char* key, void* value), (view, key, value)) \
    X(void*, wkeGetUserKeyValue, (wkeWebView view, const char* key), (view, key))                   \
    X(void, wkeSetName, (wkeWebView view, const char* name), (view, name))                          \
    X(const char*, wkeGetName, (wkeWebView view), (view))                                           \
    X(void, wkeSleep, (wkeWebView view), (view))                                                    \
    X(void, wkeWake, (wkeWebView view), (view))                                                     \
    X(wkeBool, wkeIsAwake, (wkeWebView view), (view))                                                  \
    X(void, wkeGC, (wkeWebView view, int intervalSeconds), (view, intervalSeconds))                 \
    X(void, wkeSetResourceGc, (wkeWebView view, int intervalSeconds), (view, intervalSeconds))      \
    /* Image */                                                                                     \
    X(void, wkeResize, (wkeWebView view, int width, int height), (view, width, height))             \
    X(int, wkeGetWidth, (wkeWebView view), (view))                                                  \
    X(int, wkeGetHeight, (wkeWebView view), (view))                                                 \
    X(int, wkeGetContentWidth, (wkeWebView view), (view))                                           \
    X(int, wkeGetContentHeight, (wkeWebView view), (view))                                          \
    X(void, wkeRepaintIfNeeded, (wkeWebView view), (view))                                          \
    X(HDC, wkeGetViewDC, (wkeWebView view), (view))                                                 \
    X(void, wkePaint, (wkeWebView view, void* bits, int pitch), (view, bits, pitch))                \
    X(wkeRect*, wkeGetCaretRect, (wkeRect * result, wkeWebView view), (result, view))               \
    X(int, wkeGetCursorInfoType, (wkeWebView view), (view))                                         \
    /* Input and focus */                                                                           \
    X(wkeBool, wkeFireKeyDownEvent, (wkeWebView view, unsigned virtualKey, unsigned flags, bool systemKey), \
      (view, virtualKey, flags, systemKey))                                                         \
    X(wkeBool, wkeFireKeyUpEvent, (wkeWebView view, unsigned virtualKey, unsigned flags, bool systemKey), \
      (view, virtualKey, flags, systemKey))                                                         \
    X(wkeBool, wkeFireKeyPressEvent, (wkeWebView view, unsigned charCode, unsigned flags, bool systemKey), \
      (view, charCode, flags, systemKey))                                                           \
    X(wkeBool, wkeFireMouseEvent, (wkeWebView view, unsigned message, int x, int y, unsigned flags),   \
      (view, message, x, y, flags))                                                                 \
    X(wkeBool, wkeFireMouseWheelEvent, (wkeWebView view, int x, int y, int delta, unsigned flags),     \
      (view, x, y, delta, flags))                                                                   \
    X(wkeBool, wkeFireContextMenuEvent, (wkeWebView view, int x, int y, unsigned flags), (view, x, y, flags)) \
    X(wkeBool, wkeFireWindowsMessage,                                                                  \
      (wkeWebView view, HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result),  \
      (view, window, message, wParam, lParam, result))                                              \
    X(void, wkeSetFocus, (wkeWebView view), (view))                                                 \
    X(void, wkeKillFocus, (wkeWebView view), (view))                                                \
    /* Loading and navigation */                                                                    \
    X(void, wkeLoadW, (wkeWebView view, const wchar_t* address), (view, address))                   \
    X(void, wkeLoadURLW, (wkeWebView view, const wchar_t* url), (view, url))                        \
    X(void, wkeLoadHTMLW, (wkeWebView view, const wchar_t* html), (view, html))                     \
    X(void, wkeLoadHtmlWithBaseUrl, (wkeWebView view, const char* html, const char* baseUrl),       \
      (view, html, baseUrl))                                                                        \
    X(void, wkeLoadFileW, (wkeWebView view, const wchar_t* path), (view, path))                     \
    X(void, wkePostURLW, (wkeWebView view, const wchar_t* url, const char* postData, int postLength), \
      (view, url, postData, postLength))                                                            \
    X(const char*, wkeGetURL, (wkeWebView view), (view))                                            \
    X(const char*, wkeGetFrameUrl, (wkeWebView view, wkeWebFrameHandle frame), (view, frame))       \
    X(const char*, wkeGetSource, (wkeWebView view), (view))                                         \
    X(const wchar_t*, wkeGetTitleW, (wkeWebView view), (view))                                      \
    X(wkeBool, wkeIsLoading, (wkeWebView view), (view))                                                \
    X(wkeBool, wkeIsLoadingSucceeded, (wkeWebView view), (view))                                       \
    X(wkeBool, wkeIsLoadingFailed, (wkeWebView view), (view))                                          \
    X(wkeBool, wkeIsLoadingCompleted, (wkeWebView view), (view))                                       \
    X(wkeBool, wkeIsDocumentReady, (wkeWebView view), (view))                                          \
    X(void, wkeStopLoading, (wkeWebView view), (view))                                              \
    X(void, wkeReload, (wkeWebView view), (view))                                                   \
    X(wkeBool, wkeCanGoBack, (wkeWebView view), (view))                                                \
    X(wkeBool, wkeGoBack, (wkeWebView view), (view))                                                   \
    X(wkeBool, wkeCanGoForward, (wkeWebView view), (view))                                             \
    X(wkeBool, wkeGoForward, (wkeWebView view), (view))                                                \
    /* Editing */                                                                                   \
    X(void, wkeEditorSelectAll, (wkeWebView view), (view))                                          \
    X(void, wkeEditorUnSelect, (wkeWebView view), (view))                                           \
    X(void, wkeEditorCopy, (wkeWebView view), (view))                                               \
    X(void, wkeEditorCut, (wkeWebView view), (view))                                                \
    X(void, wkeEditorPaste, (wkeWebView view), (view))                                              \
    X(void, wkeEditorDelete, (wkeWebView view), (view))                                             \
    X(void, wkeEditorUndo, (wkeWebView view), (view))                                               \
    X(void, wkeEditorRedo, (wkeWebView view), (view))                                               \
    X(void, wkeSetEditable, (wkeWebView view, bool editable), (view, editable))                     \
    /* Cookies and storage */                                                                       \
    X(const char*, wkeGetCookie, (wkeWebView view), (view))                                         \
    X(const wchar_t*, wkeGetCookieW, (wkeWebView view), (view))                                     \
    X(void, wkeSetCookie, (wkeWebView view, const char* url, const char* cookie), (view, url, cookie)) \
    X(void, wkeSetCookieEnabled, (wkeWebView view, bool enabled), (view, enabled))                  \
    X(wkeBool, wkeIsCookieEnabled, (wkeWebView view), (view))                                          \
    X(void, wkeSetCookieJarPath, (wkeWebView view, const wchar_t* path), (view, path))              \
    X(void, wkeSetCookieJarFullPath, (wkeWebView view, const wchar_t* path), (view, path))          \
    X(void, wkeSetLocalStorageFullPath, (wkeWebView view, const wchar_t* path), (view, path))       \
    /* Settings */                                                                                  \
    X(void, wkeSetDebugConfig, (wkeWebView view, const char* name, const char* value), (view, name, value)) \
    X(void, wkeSetNavigationToNewWindowEnable, (wkeWebView view, bool enable), (view, enable))      \
    X(void, wkeSetMouseEnabled, (wkeWebView view, bool enable), (view, enable))                     \
    X(void, wkeSetTouchEnabled, (wkeWebView view, bool enable), (view, enable))                     \
    X(void, wkeSetNpapiPluginsEnabled, (wkeWebView view, bool enable), (view, enable))              \
    X(void, wkeSetHeadlessEnabled, (wkeWebView view, bool enable), (view, enable))                  \
    X(void, wkeSetDragEnable, (wkeWebView view, bool enable), (view, enable))                       \
    X(void, wkeSetDragDropEnable, (wkeWebView view, bool enable), (view, enable))                   \
    X(void, wkeSetMemoryCacheEnable, (wkeWebView view, bool enable), (view, enable))                \
    X(void, wkeSetCspCheckEnable, (wkeWebView view, bool enable), (view, enable))                   \
    X(void, wkeSetViewProxy, (wkeWebView view, const wkeProxy* proxy), (view, proxy))               \
    X(void, wkeSetViewNetInterface, (wkeWebView view, const char* netInterface), (view, netInterface)) \
    X(void, wkeSetUserAgentW, (wkeWebView view, const wchar_t* userAgent), (view, userAgent))       \
    X(const char*, wkeGetUserAgent, (wkeWebView view), (view))                                      \
    X(void, wkeSetMediaVolume, (wkeWebView view, float volume), (view, volume))                     \
    X(float, wkeGetMediaVolume, (wkeWebView view), (view))                                          \
    X(void, wkeSetZoomFactor, (wkeWebView view, float factor), (view, factor))                      \
    X(float, wkeGetZoomFactor, (wkeWebView view), (view))                                           \
    X(void, wkeSetDeviceParameter,                                                                  \
      (wkeWebView view, const char* device, const char* paramText, int paramInt, float paramFloat), \
      (view, device, paramText, paramInt, paramFloat))                                              \
    X(void, wkeAddPluginDirectory, (wkeWebView view, const wchar_t* path), (view, path))            \
    X(void, wkeSetDragFiles,                                                                        \
      (wkeWebView view, const POINT* clientPoint, const POINT* screenPoint, wkeString* files, int count), \
      (view, clientPoint, screenPoint, files, count))                                               \
    X(wkeString, wkeCreateStringW, (const wchar_t* text, std::size_t length), (text, length))       \
    /* Script and frames */                                                                         \
    X(wkeJsValue, wkeRunJS, (wkeWebView view, const char* script), (view, script))                  \
    X(wkeJsValue, wkeRunJSW, (wkeWebView view, const wchar_t* script), (view, script))              \
    X(wkeJsValue, wkeRunJsByFrame,                                                                  \
      (wkeWebView view, wkeWebFrameHandle frame, const char* script, bool inClosure),               \
      (view, frame, script, inClosure))                                                             \
    X(wkeExecState, wkeGlobalExec, (wkeWebView view), (view))                                       \
    X(wkeExecState, wkeGetGlobalExecByFrame, (wkeWebView view, wkeWebFrameHandle frame), (view, frame)) \
    X(wkeWebFrameHandle, wkeWebFrameGetMainFrame, (wkeWebView view), (view))                        \
    X(void, wkeWebFrameGetMainWorldScriptContext, (wkeWebView view, wkeWebFrameHandle frame, int context), \
      (view, frame, context))                                                                       \
    X(wkeBool, wkeIsMainFrame, (wkeWebView view, wkeWebFrameHandle frame), (view, frame))              \
    X(wkeBool, wkeIsWebRemoteFrame, (wkeWebView view, wkeWebFrameHandle frame), (view, frame))         \
    X(void, wkeInsertCSSByFrame, (wkeWebView view, wkeWebFrameHandle frame, const char* css),       \
      (view, frame, css))                                                                           \
    X(wkeBool, wkeIsProcessingUserGesture, (wkeWebView view), (view))                                  \
    X(void, wkeShowDevtools, (wkeWebView view, const wchar_t* path, wkeCallback callback, void* param), \
      (view, path, callback, param))                                                                \
    /* Page events: (view, callback, user value) */                                                 \
    X(void, wkeOnTitleChanged, (wkeWebView view, wkeCallback callback, void* param), (view, callback, param)) \
    X(void, wkeOnURLChanged, (wkeWebView view, wkeCallback callback, void* param), (view, callback, param)) \
    X(void, wkeOnURLChanged2, (wkeWebView view, wkeCallback callback, void* param), (view, callback, param)) \
    X(void, wkeOnAlertBox, (wkeWebView view, wkeCallback callback, void* param), (view, callback, param)) \
    X(void, wkeOnConfirmBox, (wkeWebView view, wkeCallback callback, void* param), (view, callback, param)) \
    X(void, wkeOnPromptBox, (wkeWebView view, wkeCallback callback, void* param), (view, callback, param)) \
    X(void, wkeOnNavigation, (wkeWebView view, wkeCallback callback, void* param), (view, callback, param)) \
    X(void, wkeOnCreateView, (wkeWebView view, wkeCallback callback, void* param), (view, callback, param)) \
    X(void, wkeOnDocumentReady, (wkeWebView view, wkeCallback callback, void* param), (view, callback, param)) \
    X(void, wkeOnDocumentReady2, (wkeWebView view, wkeCallback callback, void* param), (view, callback, param)) \
    X(void, wkeOnLoadingFinish, (wkeWebView view, wkeCallback callback, void* param), (view, callback, param)) \
    X(void, wkeOnDownload, (wkeWebView view, wkeCallback callback, void* param), (view, callback, param)) \
    X(void, wkeOnConsole, (wkeWebView view, wkeCallback callback, void* param), (view, callback, param)) \
    X(void, wkeOnLoadUrlBegin, (wkeWebView view, wkeCallback callback, void* param), (view, callback, param)) \
    X(void, wkeOnLoadUrlEnd, (wkeWebView view, wkeCallback callback, void* param), (view, callback, param)) \
    X(void, wkeOnPaintUpdated, (wkeWebView view, wkeCallback callback, void* param), (view, callback, param)) \
    X(void, wkeOnDidCreateScriptContext, (wkeWebView view, wkeCallback callback, void* param),      \
      (view, callback, param))                                                                      \
    X(void, wkeOnWillReleaseScriptContext, (wkeWebView view, wkeCallback callback, void* param),    \
      (view, callback, param))                                                                      \
    X(void, wkeOnMouseOverUrlChanged, (wkeWebView view, wkeCallback callback, void* param),         \
      (view, callback, param))                                                                      \
    X(void, wkeOnWillMediaLoad, (wkeWebView view, wkeCallback callback, void* param), (view, callback, param)) \
    X(void, wkeNetOnResponse, (wkeWebView view, wkeCallback callback, void* param), (view, callback, param)) \
    X(int, wkeNetGetFavicon, (wkeWebView view, wkeCallback callback, void* param), (view, callback, param))
// clang-format on

// The host's own routines behind WebViewHost, shared between its files (and its tests).
#pragma once

#include <windows.h>

#include "engine/wke.h"

namespace webview {

// Starts the engine unless it runs already, and then installs the Tab hook.
void EnsureEngineStarted();
bool InstallTabHook();
LRESULT CALLBACK TabHookProc(int code, WPARAM wParam, LPARAM lParam);
// True when `message` is the Tab key-down that the hook has already dispatched, so that a message
// loop does not dispatch it a second time. Forgets the message once asked about it.
bool WasDispatchedByTabHook(const MSG& message);

void SubclassHostWindow(wkeWebView view, HWND window, void* host);
LRESULT CALLBACK HostWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Generated code through which the engine calls a routine of the host with `arguments` arguments:
// on x86 it bridges the engine's C convention to a __stdcall routine; on x86-64, where both use the
// one convention, it is a jump to the routine. 0 when the block cannot be made.
wkeCallback MakeCallbackThunk(const void* routine, int arguments);
void FreeCallbackThunk(wkeCallback thunk);
constexpr int kMaxThunkArguments = 64;
// The size of the thunk for `arguments` arguments.
#if defined(__x86_64__)
constexpr int ThunkSize(int /*arguments*/) { return 12; }
#else
constexpr int ThunkSize(int arguments) { return 12 + 6 * arguments; }
#endif

// Sums and differences of 32-bit coordinates without undefined behaviour: the same results as plain
// arithmetic wherever that does not overflow. The wrapping pair turns around at the ends of the range
// (so a rectangle formed from a size gives that size back exactly); the saturating sum stops there.
constexpr LONG WrappingAdd(LONG a, LONG b) { return static_cast<LONG>(static_cast<ULONG>(a) + static_cast<ULONG>(b)); }
constexpr LONG WrappingSubtract(LONG a, LONG b) {
    return static_cast<LONG>(static_cast<ULONG>(a) - static_cast<ULONG>(b));
}
constexpr LONG SaturatingAdd(LONG a, LONG b) {
    const long long sum = static_cast<long long>(a) + b;
    return sum > MAXLONG ? MAXLONG : sum < -MAXLONG - 1 ? -MAXLONG - 1 : static_cast<LONG>(sum);
}

// Tells the engine the window's DPI as the view's device pixel ratio, and keeps it.
void SetViewDpi(wkeWebView view, UINT dpi);
// The DPI the view was last given (96 when never).
UINT ViewDpi(wkeWebView view);

// The paint-updated handler: puts the engine's frame on the window.
void __stdcall PresentFrame(wkeWebView view, HWND window, HDC dc, int x, int y, int cx, int cy);

}  // namespace webview

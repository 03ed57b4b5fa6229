// The process's own record of which host serves which window, kept beside the window property
// "wkeEThis": which binding set the property, and a way to find a window's host that asks the
// window system nothing.
#pragma once

#include <windows.h>

#include "engine/wke.h"

namespace webview {

// Records that the binding of `view` made `host` serve `window`, replacing any record of the
// window left from a binding that ended without unbinding. False when memory runs out.
bool RecordHost(HWND window, void* host, wkeWebView view);
// The host recorded for the window, or null.
void* RecordedHost(HWND window);
// The host recorded for the window by the binding of `view`, or null.
void* RecordedHost(HWND window, wkeWebView view);
// Forgets the window's record if the binding of `view` made it.
void ForgetHost(HWND window, wkeWebView view);

}  // namespace webview

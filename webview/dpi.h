// The display scale of a window, on every Windows the program runs on: the per-monitor functions
// are looked up where the system has them, and the screen's DPI stands in where it has not.
#pragma once

#include <windows.h>

namespace webview {

constexpr UINT kDefaultDpi = USER_DEFAULT_SCREEN_DPI;

// The system's DPI (the primary monitor's when the program started), as this process sees it.
UINT SystemDpi();
// The DPI the window is drawn at.
UINT WindowDpi(HWND window);
// A length given at 96 DPI, at `dpi` (rounded as MulDiv rounds).
inline int ScaledToDpi(int length, UINT dpi) { return MulDiv(length, static_cast<int>(dpi), kDefaultDpi); }
// A system metric (SM_CXSMICON, …) as the system gives it at `dpi`.
int SystemMetricForDpi(int index, UINT dpi);

}  // namespace webview

/*
 * Answers a window's DPI and DPI-scaled system metrics. It uses the per-monitor user32 functions
 * where GetProcAddress finds them, and the screen's pixels per inch where it does not. Each lookup
 * runs once and is cached in a function-local static.
 */
#include "webview/dpi.h"

#include "engine/handles.h"

namespace webview {
namespace {

// Windows 10 (1607) and later; null before.
template <typename Fn>
Fn User32Function(const char* name) {
    static const HMODULE user32 = GetModuleHandleW(L"user32.dll");
    return user32 ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(user32, name))) : nullptr;
}

}  // namespace

UINT SystemDpi() {
    const WindowDC screen(nullptr);
    const int dpi = screen.get() ? GetDeviceCaps(screen.get(), LOGPIXELSX) : 0;
    return dpi > 0 ? static_cast<UINT>(dpi) : kDefaultDpi;
}

UINT WindowDpi(HWND window) {
    using GetDpiForWindowFn = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = User32Function<GetDpiForWindowFn>("GetDpiForWindow");
    const UINT dpi = getDpiForWindow ? getDpiForWindow(window) : 0;
    // A 0 from the function, or a missing function, falls back to the system DPI.
    return dpi ? dpi : SystemDpi();
}

int SystemMetricForDpi(int index, UINT dpi) {
    using GetSystemMetricsForDpiFn = int(WINAPI*)(int, UINT);
    static const auto getSystemMetricsForDpi = User32Function<GetSystemMetricsForDpiFn>("GetSystemMetricsForDpi");
    if (getSystemMetricsForDpi) return getSystemMetricsForDpi(index, dpi);
    // Scales the metric by dpi over the system DPI: a 16-pixel icon with a system DPI of 96 and
    // dpi 144 gives 16 × 144 / 96 = 24.
    return MulDiv(GetSystemMetrics(index), static_cast<int>(dpi), static_cast<int>(SystemDpi()));
}

}  // namespace webview

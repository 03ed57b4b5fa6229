// Putting each engine frame on the screen.
#include "engine/handles.h"
#include "webview/internal.h"

namespace webview {
namespace {

constexpr DWORD kCopyWithLayers = SRCCOPY | CAPTUREBLT;

BLENDFUNCTION PerPixelAlpha() { return BLENDFUNCTION{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA}; }

// When the engine's device context cannot feed UpdateLayeredWindow itself, the frame goes through
// a bitmap compatible with the window.
void PresentThroughMemoryDC(HWND window, HDC windowDC, HDC dc, SIZE size) {
    MemoryDC memoryDC(CreateCompatibleDC(windowDC));
    GdiObject bitmap(CreateCompatibleBitmap(windowDC, size.cx, size.cy));
    if (!memoryDC || !bitmap) return;
    SelectedObject selected(memoryDC.get(), bitmap.get());
    BitBlt(memoryDC.get(), 0, 0, size.cx, size.cy, dc, 0, 0, kCopyWithLayers);
    BitBlt(dc, 0, 0, size.cx, size.cy, memoryDC.get(), 0, 0, kCopyWithLayers);
    POINT source{0, 0};
    BLENDFUNCTION blend = PerPixelAlpha();
    UpdateLayeredWindow(window, windowDC, nullptr, &size, memoryDC.get(), &source, 0, &blend, ULW_ALPHA);
}

// The whole image stays the window's content, but the system is told which part changed so that
// it redraws only that. A frame that changes the window's size has all of it to show.
const RECT* ChangedPart(HWND window, SIZE size, const RECT& changed, RECT* part) {
    RECT current{};
    GetWindowRect(window, &current);
    if (current.right - current.left != size.cx || current.bottom - current.top != size.cy) return nullptr;
    const RECT whole{0, 0, size.cx, size.cy};
    return IntersectRect(part, &changed, &whole) ? part : nullptr;
}

void PresentLayered(HWND window, HDC dc, const RECT& changed) {
    BITMAP image{};
    GetObjectA(GetCurrentObject(dc, OBJ_BITMAP), sizeof image, &image);
    SIZE size{image.bmWidth, image.bmHeight};
    POINT source{0, 0};
    BLENDFUNCTION blend = PerPixelAlpha();
    RECT part{};
    UPDATELAYEREDWINDOWINFO update{};
    update.cbSize = sizeof update;
    update.hdcDst = nullptr;  // the system needs the window's device context only to match palettes
    update.psize = &size;
    update.hdcSrc = dc;
    update.pptSrc = &source;
    update.pblend = &blend;
    update.dwFlags = ULW_ALPHA;
    update.prcDirty = ChangedPart(window, size, changed, &part);
    if (UpdateLayeredWindowIndirect(window, &update)) return;
    WindowDC windowDC(window);
    PresentThroughMemoryDC(window, windowDC.get(), dc, size);
}

}  // namespace

void __stdcall PresentFrame(wkeWebView, HWND window, HDC dc, int x, int y, int cx, int cy) {
    // A rectangle that runs past the coordinate range is cut at its end, not turned around.
    const RECT updated{x, y, SaturatingAdd(x, cx), SaturatingAdd(y, cy)};
    if (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_LAYERED)
        PresentLayered(window, dc, updated);
    else
        InvalidateRect(window, &updated, TRUE);
}

}  // namespace webview

/*
 * A child window class that paints its window text on a transparent background, so the parent's
 * drawing shows around the letters. CreateTransLabel registers the class under the parent's
 * instance and creates the label. LabelProcedure handles painting and moving and leaves every
 * other message to DefWindowProcW.
 */
#include "shell/trans_label.h"

#include "engine/handles.h"
#include "shell/window_class.h"

namespace shell {
namespace {

constexpr wchar_t kLabelClass[] = L"QuilloraTransLabel";

LRESULT OnPaint(HWND label) {
    PaintDC paint(label);
    wchar_t caption[256];
    // Captions longer than 255 characters are cut off, and an empty caption paints nothing.
    const int length = GetWindowTextW(label, caption, 256);
    if (length > 0) {
        RECT client{};
        GetClientRect(label, &client);
        SetBkMode(paint.get(), TRANSPARENT);
        // DT_NOPREFIX draws an ampersand as written instead of underlining the next letter.
        DrawTextW(paint.get(), caption, length, &client, DT_SINGLELINE | DT_LEFT | DT_VCENTER | DT_NOPREFIX);
    }
    return 0;
}

// Moving a transparent label exposes what was beneath it.
LRESULT OnMove(HWND label) {
    // The whole parent is invalidated with erasing, so the area the label left is repainted.
    InvalidateRect(GetParent(label), nullptr, TRUE);
    return 0;
}

LRESULT CALLBACK LabelProcedure(HWND label, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: return OnPaint(label);
        case WM_MOVE: return OnMove(label);
        default: return DefWindowProcW(label, message, wParam, lParam);
    }
}

}  // namespace

HWND CreateTransLabel(HWND parent, int id, int x, int y, int width, int height) {
    const auto instance = reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(parent, GWLP_HINSTANCE));
    // CS_HREDRAW and CS_VREDRAW repaint the label whenever it is resized, which keeps the
    // vertically centred text in place.
    RegisterShellClass(instance, kLabelClass, LabelProcedure, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW);
    // The child identifier travels in the menu argument, which is where child windows take it.
    return CreateWindowExW(WS_EX_TRANSPARENT, kLabelClass, L"", WS_CHILD | WS_CLIPSIBLINGS, x, y, width, height, parent,
                           reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), instance, nullptr);
}

}  // namespace shell

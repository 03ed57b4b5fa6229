#include "shell/main_window.h"

#include <cstdint>
#include <cstring>
#include <cwchar>

#include "shell/icon_data.h"
#include "shell/process.h"
#include "shell/shell_menu.h"
#include "shell/trans_label.h"
#include "shell/tray.h"
#include "shell/window_class.h"
#include "webview/dpi.h"
#include "webview/internal.h"
#include "webview/text.h"

namespace shell {
namespace {

constexpr wchar_t kMainClass[] = L"QuilloraMainWindow";
constexpr char kTitle[] = "Quillora";  // code page 936, like every text of the shell
constexpr char kTrayTip[] = "Quillora";
constexpr wchar_t kPagePath[] = L"\\html\\index.html";
constexpr DWORD kStyle = WS_OVERLAPPED | WS_CLIPCHILDREN | WS_MINIMIZEBOX;
constexpr int kLabel1Id = 1001;
constexpr int kLabel2Id = 1002;
// The label handlers' key flags.
constexpr int kKeyControl = 1;
constexpr int kKeyShift = 2;
constexpr int kKeyAlt = 4;

HWND g_main = nullptr;
HWND g_label1 = nullptr;
HWND g_label2 = nullptr;
HICON g_bigIcon = nullptr;
HICON g_smallIcon = nullptr;
UINT g_taskbarCreated = 0;
UINT g_dpi = USER_DEFAULT_SCREEN_DPI;  // the scale the clock is sized for

// Writing the always-on-top setting, in either direction.
void SetAlwaysOnTop(HWND window, bool onTop) {
    SetWindowPos(window, onTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE);
}

void OnTrayEvent(TrayEvent event) {
    if (event == TrayEvent::RightUp) {
        ShowPopupMenu(g_main);
        return;
    }
    // Raise the clock above every ordinary window without activating it.
    constexpr DWORD kRaisePause = 300;
    ShowWindow(g_main, SW_SHOW);
    SetAlwaysOnTop(g_main, true);
    Sleep(kRaisePause);
    SetAlwaysOnTop(g_main, false);
}

LRESULT OnTrayCallback(LPARAM lParam) {
    TrayEvent event;
    if (TrayEventOf(lParam, &event)) OnTrayEvent(event);
    return 0;
}

LRESULT OnCommand(WPARAM wParam) {
    OnMenuCommand(wParam);
    return 0;
}

// The host passes this on before it unbinds the view.
LRESULT OnDestroy() {
    SetTrayIcon(g_main, nullptr, 0, nullptr);
    if (!Exiting()) PostQuitMessage(0);
    return 0;
}

LRESULT OnNcDestroy(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_bigIcon) DestroyIcon(g_bigIcon);
    if (g_smallIcon) DestroyIcon(g_smallIcon);
    g_bigIcon = g_smallIcon = nullptr;
    g_main = g_label1 = g_label2 = nullptr;
    return DefWindowProcW(window, message, wParam, lParam);
}

// The labels at 96 DPI: where the user drags the clock and opens its menu.
constexpr SIZE kLabel1Size{800, 224};
constexpr SIZE kLabel2Size{1112, 720};

SIZE ScaledSize(SIZE size, UINT dpi) {
    return {webview::ScaledToDpi(size.cx, dpi), webview::ScaledToDpi(size.cy, dpi)};
}

// The system keeps an overlapped window within the screen's size unless told otherwise; on a
// screen smaller than the clock the window keeps its full size, partly off the screen.
LRESULT OnGetMinMaxInfo(LPARAM lParam) {
    auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
    const SIZE size = MainSizeAt(g_dpi);
    if (info->ptMaxTrackSize.x < size.cx) info->ptMaxTrackSize.x = size.cx;
    if (info->ptMaxTrackSize.y < size.cy) info->ptMaxTrackSize.y = size.cy;
    return 0;
}

void SizeLabels(UINT dpi) {
    constexpr UINT kKeepOrder = SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE;
    for (const auto& [label, size] : {std::pair{g_label1, kLabel1Size}, std::pair{g_label2, kLabel2Size}}) {
        const SIZE scaled = ScaledSize(size, dpi);
        SetWindowPos(label, nullptr, 0, 0, scaled.cx, scaled.cy, kKeepOrder);
    }
}

// Moved to a monitor of another scale: the clock takes the size the system suggests there (the
// host has already given the page the new scale), and its labels follow.
LRESULT OnDpiChanged(HWND window, WPARAM wParam, LPARAM lParam) {
    const RECT* suggested = reinterpret_cast<const RECT*>(lParam);
    g_dpi = LOWORD(wParam);
    SetWindowPos(window, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                 suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
    SizeLabels(g_dpi);
    return 0;
}

// Without a bound view (the engine gave none) the window shows its plain background; once bound,
// the host answers these messages itself.
LRESULT OnEraseBackground(HWND window, WPARAM wParam) {
    RECT client{};
    GetClientRect(window, &client);
    FillRect(reinterpret_cast<HDC>(wParam), &client, GetSysColorBrush(COLOR_BTNFACE));
    return 1;
}

// The window's own procedure, behind the host's.
LRESULT CALLBACK MainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == g_taskbarCreated && g_taskbarCreated != 0) {
        RestoreTrayIcon(window);
        return 0;
    }
    switch (message) {
        case WM_COMMAND: return Exiting() ? 0 : OnCommand(wParam);
        case kTrayCallbackMessage: return Exiting() ? 0 : OnTrayCallback(lParam);
        case WM_GETMINMAXINFO: return OnGetMinMaxInfo(lParam);
        case WM_DPICHANGED: return OnDpiChanged(window, wParam, lParam);
        case WM_ERASEBKGND: return OnEraseBackground(window, wParam);
        case WM_DESTROY: return OnDestroy();
        case WM_NCDESTROY: return OnNcDestroy(window, message, wParam, lParam);
        default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

RECT CentredRect(SIZE size) {
    const int x = (GetSystemMetrics(SM_CXSCREEN) - size.cx) / 2;  // truncated toward zero
    const int y = (GetSystemMetrics(SM_CYSCREEN) - size.cy) / 2;
    return RECT{x, y, x + size.cx, y + size.cy};
}

// The system gives every overlapped window a caption: take it away again.
void RemoveCaption(HWND window) {
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    SetWindowLongW(window, GWL_STYLE, style & ~(WS_CAPTION | WS_SYSMENU));
    SetWindowPos(window, nullptr, 0, 0, 0, 0,
                 SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE);
}

void SetIcons(HWND window) {
    const IconData icon = ProgramIconData();
    g_bigIcon = MakeIconFromIcoData(icon.bytes, icon.length, false);
    g_smallIcon = MakeIconFromIcoData(icon.bytes, icon.length, false);
    SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(g_bigIcon));
    SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(g_smallIcon));
}

void CreateLabels(HWND window) {
    const SIZE label1 = ScaledSize(kLabel1Size, g_dpi);
    const SIZE label2 = ScaledSize(kLabel2Size, g_dpi);
    g_label1 = CreateTransLabel(window, kLabel1Id, 0, 0, label1.cx, label1.cy);
    g_label2 = CreateTransLabel(window, kLabel2Id, 0, 0, label2.cx, label2.cy);
    constexpr UINT kKeepPlace = SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE;
    SetWindowPos(g_label2, HWND_TOP, 0, 0, 0, 0, kKeepPlace);
    SetWindowPos(g_label1, g_label2, 0, 0, 0, 0, kKeepPlace);
    ShowWindow(g_label1, SW_SHOWNA);
    ShowWindow(g_label2, SW_SHOWNA);
}

// The page's path goes to the engine in UTF-16 as the system gives it: passed through 8-bit text
// in code page 936, a directory named in another ANSI code page would come out garbled.
void LoadPage() {
    wchar_t path[MAX_PATH + sizeof kPagePath / sizeof kPagePath[0]] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    wchar_t* slash = std::wcsrchr(path, L'\\');
    lstrcpyW(slash ? slash : path, kPagePath);
    Host()->LoadW(path);
}

int KeyFlags() {
    int keys = 0;
    if (GetKeyState(VK_CONTROL) < 0) keys |= kKeyControl;
    if (GetKeyState(VK_SHIFT) < 0) keys |= kKeyShift;
    if (GetKeyState(VK_MENU) < 0) keys |= kKeyAlt;
    return keys;
}

}  // namespace

bool LoadMainWindow(HINSTANCE instance) {
    if (!RegisterShellClass(instance, kMainClass, MainProcedure, CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS)) return false;
    g_taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
    // Sized for the system's DPI, then for the monitor the window is on, should that differ.
    g_dpi = webview::SystemDpi();
    const SIZE size = MainSizeAt(g_dpi);
    RECT rect = CentredRect(size);
    const text::Utf16Buffer title = text::TextToUtf16(kTitle);
    g_main = CreateWindowExW(0, kMainClass, title.units(), kStyle, rect.left, rect.top, size.cx, size.cy, OwnerWindow(),
                             nullptr, instance, nullptr);
    if (!g_main) return false;
    RemoveCaption(g_main);
    SetIcons(g_main);
    SendMessageW(g_main, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    g_dpi = webview::WindowDpi(g_main);
    const SIZE monitorSize = MainSizeAt(g_dpi);
    rect = CentredRect(monitorSize);
    RECT created{};
    GetWindowRect(g_main, &created);
    if (created.right - created.left != monitorSize.cx || created.bottom - created.top != monitorSize.cy)
        MoveWindow(g_main, rect.left, rect.top, monitorSize.cx, monitorSize.cy, TRUE);

    CreateLabels(g_main);
    OnMainWindowCreated();
    ShowWindow(g_main, SW_SHOW);
    return true;
}

SIZE MainSizeAt(UINT dpi) { return ScaledSize({kMainWidth, kMainHeight}, dpi); }

HWND MainWindow() { return g_main; }

void DestroyMainWindow() {
    if (g_main && IsWindow(g_main)) DestroyWindow(g_main);
}

void OnMainWindowCreated() {
    HWND window = g_main;
    Host()->BindWindow(window, true);
    LoadPage();
    const IconData icon = ProgramIconData();
    HeapBlock data(Allocate(icon.length ? icon.length : 1));
    if (icon.length) std::memcpy(data.get(), icon.bytes, icon.length);
    SetTrayIcon(window, static_cast<const std::uint8_t*>(data.get()), icon.length, kTrayTip);
}

void OnLabelLeftDown(int, int, int) { SendMessageA(g_main, WM_NCLBUTTONDOWN, HTCAPTION, 0); }

void OnLabelRightDown(int, int, int) { ShowPopupMenu(g_main); }

bool PreDispatch(const MSG& message) {
    if (!Exiting() && g_main) {
        if (message.hwnd == g_main && message.message == WM_LBUTTONDOWN)
            PostMessageA(g_main, WM_NCLBUTTONDOWN, HTCAPTION, 0);
        if (message.hwnd == g_label2 && (message.message == WM_LBUTTONDOWN || message.message == WM_RBUTTONDOWN)) {
            const int x = LOWORD(message.lParam);
            const int y = HIWORD(message.lParam);
            if (message.message == WM_LBUTTONDOWN)
                OnLabelLeftDown(x, y, KeyFlags());
            else
                OnLabelRightDown(x, y, KeyFlags());
        }
    }
    return webview::WasDispatchedByTabHook(message);
}

void RunMessageLoop() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (PreDispatch(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

}  // namespace shell

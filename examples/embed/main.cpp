// Embeds WebViewHost in a window of its own: binds a view, loads a page, resizes the window and
// prints what the engine then reports. It ends by itself, so that the package's test can run it.
#include <windows.h>

#include <cstdio>

#include "webview/webview_host.h"

namespace {

constexpr wchar_t kClassName[] = L"QuilloraEmbedExample";

SIZE ClientSize(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    return {client.right - client.left, client.bottom - client.top};
}

}  // namespace

int main() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = instance;
    windowClass.lpszClassName = kClassName;
    if (!RegisterClassW(&windowClass)) return 1;
    const HWND window = CreateWindowExW(0, kClassName, L"Quillora embedded", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                        CW_USEDEFAULT, 640, 480, nullptr, nullptr, instance, nullptr);
    if (!window) {
        std::fprintf(stderr, "no window\n");
        return 1;
    }

    // Starts the engine (node.dll, bound by name beside the program) and creates the view.
    WebViewHost host;
    if (!host.BindWindow(window, false)) {
        std::fprintf(stderr, "the engine made no view\n");
        return 1;
    }
    host.SetName("embed-example");
    host.LoadHTML("<title>Embedded</title><p>A page inside a window of its own.</p>");
    ShowWindow(window, SW_SHOWNORMAL);

    // The host passes the window's new size on to the view.
    SetWindowPos(window, nullptr, 0, 0, 800, 600, SWP_NOMOVE | SWP_NOZORDER);
    const SIZE client = ClientSize(window);
    std::printf("view \"%s\": %d x %d in a client area of %ld x %ld\n", host.GetName().c_str(), host.GetWidth(),
                host.GetHeight(), client.cx, client.cy);

    // Destroying the window unbinds the view.
    DestroyWindow(window);
    return 0;
}

// Engine start-up, binding a view to its window, the Tab hook and the callback thunks.
#include <cstddef>
#include <cstring>
#include <new>

#include "engine/engine.h"
#include "webview/dpi.h"
#include "webview/host_table.h"
#include "webview/internal.h"
#include "webview/text.h"
#include "webview/view_keys.h"
#include "webview/webview_host.h"

namespace webview {
namespace {

HHOOK g_tabHook = nullptr;

// The Tab key-down that the hook dispatched last, until a message loop asks about it.
MSG g_tabDispatched{};
bool g_tabPending = false;

bool SameMessage(const MSG& a, const MSG& b) {
    return a.hwnd == b.hwnd && a.message == b.message && a.wParam == b.wParam && a.lParam == b.lParam &&
           a.time == b.time && a.pt.x == b.pt.x && a.pt.y == b.pt.y;
}

bool IsHostProcedure(HWND window) {
    return GetWindowLongPtrW(window, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(HostWndProc);
}

}  // namespace

void EnsureEngineStarted() {
    if (wkeIsInitialize() != 0) return;
    wkeInitialize();
    InstallTabHook();
}

bool InstallTabHook() {
    if (g_tabHook) return true;
    g_tabHook = SetWindowsHookExW(WH_GETMESSAGE, TabHookProc, nullptr, GetCurrentThreadId());
    return g_tabHook != nullptr;
}

// The engine moves its focus on Tab as soon as the key-down leaves the queue, before any dialog
// handling of the application's message loop could claim it.
LRESULT CALLBACK TabHookProc(int code, WPARAM wParam, LPARAM lParam) {
    if (code >= 0 && wParam == PM_REMOVE && lParam) {
        MSG* message = reinterpret_cast<MSG*>(lParam);
        if (message->message == WM_KEYDOWN && message->wParam == VK_TAB) {
            g_tabDispatched = *message;
            g_tabPending = true;
            TranslateMessage(message);
            DispatchMessageW(message);
        }
    }
    return CallNextHookEx(g_tabHook, code, wParam, lParam);
}

bool WasDispatchedByTabHook(const MSG& message) {
    if (!g_tabPending || !SameMessage(message, g_tabDispatched)) return false;
    g_tabPending = false;
    return true;
}

void SubclassHostWindow(wkeWebView view, HWND window, void* host) {
    if (IsHostProcedure(window)) return;
    const LONG_PTR previous = SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(HostWndProc));
    view_keys::Set(view, view_keys::kPreviousProcedure, reinterpret_cast<void*>(previous));
    SetPropA(window, kHostProperty, host);
    RecordHost(window, host, view);
}

namespace {

void Put(BYTE*& at, const void* bytes, std::size_t size) {
    std::memcpy(at, bytes, size);
    at += size;
}

#if defined(__i386__)

// The engine removes its own arguments (C convention), the routine removes its copies (__stdcall):
// the thunk pushes a copy of every argument and calls the routine.
void WriteThunkCode(BYTE* at, const void* routine, int arguments) {
    auto put32 = [&at](DWORD value) { Put(at, &value, sizeof value); };
    const BYTE prologue[] = {0x55, 0x8B, 0xEC};  // push ebp; mov ebp, esp
    Put(at, prologue, sizeof prologue);
    *at++ = 0xB8;  // mov eax, routine
    put32(static_cast<DWORD>(reinterpret_cast<UINT_PTR>(routine)));
    // push dword [ebp + d] from the last argument to the first, so the routine sees the engine's order.
    for (int i = 1; i <= arguments; ++i) {
        const BYTE pushFromFrame[] = {0xFF, 0xB5};
        Put(at, pushFromFrame, sizeof pushFromFrame);
        put32(static_cast<DWORD>(4 * (arguments - i + 1) + 4));
    }
    // call eax; pop ebp; ret: the routine removes its copies, the engine its own arguments.
    const BYTE epilogue[] = {0xFF, 0xD0, 0x5D, 0xC3};
    Put(at, epilogue, sizeof epilogue);
}

#elif defined(__x86_64__)

// x86-64 Windows has one calling convention, so the engine and the routine already agree on where
// every argument lies and who removes it. The thunk only jumps: registers, stack arguments and the
// engine's return address reach the routine untouched, the routine returns straight to the engine,
// and no frame of the thunk is ever on the stack to need unwind data. RAX carries no argument.
void WriteThunkCode(BYTE* at, const void* routine, int) {
    const BYTE loadRoutine[] = {0x48, 0xB8};  // mov rax, routine
    Put(at, loadRoutine, sizeof loadRoutine);
    const UINT_PTR address = reinterpret_cast<UINT_PTR>(routine);
    Put(at, &address, sizeof address);
    const BYTE jump[] = {0xFF, 0xE0};  // jmp rax
    Put(at, jump, sizeof jump);
}

#else
#error "callback thunks are generated as x86 or x86-64 code"
#endif

}  // namespace

// A null routine gets no thunk (one would call address 0): subscribing it ends the subscription.
wkeCallback MakeCallbackThunk(const void* routine, int arguments) {
    if (!routine || arguments < 0 || arguments > kMaxThunkArguments) return nullptr;
    const SIZE_T size = static_cast<SIZE_T>(ThunkSize(arguments));
    BYTE* code = static_cast<BYTE*>(VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    if (!code) return nullptr;
    WriteThunkCode(code, routine, arguments);

    // No page stays both writable and executable.
    DWORD previousProtection = 0;
    if (!VirtualProtect(code, size, PAGE_EXECUTE_READ, &previousProtection)) {
        VirtualFree(code, 0, MEM_RELEASE);
        return nullptr;
    }
    FlushInstructionCache(GetCurrentProcess(), code, size);
    return code;
}

void FreeCallbackThunk(wkeCallback thunk) {
    if (thunk) VirtualFree(thunk, 0, MEM_RELEASE);
}

void SetViewDpi(wkeWebView view, UINT dpi) {
    view_keys::Set(view, view_keys::kDpi, reinterpret_cast<void*>(static_cast<UINT_PTR>(dpi)));
    wkeSetDeviceParameter(view, kWkeDevicePixelRatio, nullptr, 0, static_cast<float>(dpi) / kDefaultDpi);
}

UINT ViewDpi(wkeWebView view) {
    const auto dpi = static_cast<UINT>(reinterpret_cast<UINT_PTR>(view_keys::Get(view, view_keys::kDpi)));
    return dpi ? dpi : kDefaultDpi;
}

}  // namespace webview

using namespace webview;

WebViewHost::~WebViewHost() = default;

WebViewHost* WebViewHost::Copy() const { return new (std::nothrow) WebViewHost(*this); }

bool WebViewHost::BindWindow(HWND window, bool transparent) {
    EnsureEngineStarted();
    if (view_) return false;
    if (!IsWindow(window)) return false;
    // A window serves one host: a second binding would leave nothing to restore on unbinding.
    if (GetPropA(window, kHostProperty) || IsHostProcedure(window)) return false;
    wkeWebView view = wkeCreateWebView();
    if (!view) return false;
    view_ = view;

    view_keys::Set(view, view_keys::kHostWindow, window);
    wkeSetHandle(view, window);
    if (wkeCallback thunk = MakeCallbackThunk(reinterpret_cast<const void*>(PresentFrame), 7)) {
        wkeOnPaintUpdated(view, thunk, window);
        view_keys::Set(view, view_keys::kPaintThunk, thunk);
    }
    if (transparent) {
        wkeSetTransparent(view, true);
        SetWindowLongW(window, GWL_EXSTYLE, GetWindowLongW(window, GWL_EXSTYLE) | WS_EX_LAYERED);
    } else {
        wkeSetTransparent(view, false);
    }
    SubclassHostWindow(view, window, this);
    // The page draws at the window's scale; at 96 DPI the engine is told nothing.
    if (const UINT dpi = WindowDpi(window); dpi != kDefaultDpi) SetViewDpi(view, dpi);
    RECT client{};
    GetClientRect(window, &client);
    wkeResize(view, client.right - client.left, client.bottom - client.top);
    return true;
}

void WebViewHost::UnbindWindow() {
    if (!view_) return;
    if (void* maxRect = view_keys::Get(view_, view_keys::kMaxRect)) HeapFree(GetProcessHeap(), 0, maxRect);
    HWND window = static_cast<HWND>(view_keys::Get(view_, view_keys::kHostWindow));
    const LONG_PTR previous = reinterpret_cast<LONG_PTR>(view_keys::Get(view_, view_keys::kPreviousProcedure));
    if (IsWindow(window)) {
        if (previous) SetWindowLongPtrW(window, GWLP_WNDPROC, previous);
        // The property names the object whose binding set it: this one, or the one this object is
        // a copy of. A property of any other host stays.
        const HANDLE owner = GetPropA(window, kHostProperty);
        if (owner && (owner == this || owner == RecordedHost(window, view_))) RemovePropA(window, kHostProperty);
    }
    ForgetHost(window, view_);
    ReleaseAllEvents();
    wkeSetHandle(view_, nullptr);
    wkeDestroyWebView(view_);
    view_ = nullptr;
}

HWND WebViewHost::GetHostWindow() { return view_ ? wkeGetHostHWND(view_) : nullptr; }

void WebViewHost::SetViewHandle(wkeWebView view) { view_ = view; }

wkeWebView WebViewHost::GetViewHandle() { return view_; }

void WebViewHost::Load(const char* address) {
    if (!view_) return;
    const text::Utf16Buffer buffer = text::TextToUtf16(address);
    wkeLoadW(view_, buffer.units());
}

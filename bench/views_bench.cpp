// Views of one page in one process, as a host with many widgets makes them: borderless
// per-pixel-transparent windows of the program's size, each with a WebViewHost bound to it and the
// page loaded, each a little below and right of the one before. Runs until it is ended.
//   views_bench <views> <page's path>            that many views at once
//   views_bench churn <seconds> <page's path>    one view, destroyed and made again every so often
// With QUILLORA_SOAK_SAMPLES set to a file, appends a line to it every 30 s: seconds since the
// start, private bytes, handles, GDI objects, windows (Wine counts no USER objects) and threads.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <memory>
#include <vector>

#include "engine/handles.h"
#include "tests/gdi_count.h"
#include "tests/process_memory.h"
#include "webview/webview_host.h"

namespace {

constexpr int kWidth = 1115;  // the clock's window at 96 DPI
constexpr int kHeight = 721;
constexpr int kStep = 24;  // between one view's window and the next's
constexpr int kMostViews = 64;
constexpr UINT kSampleEveryMs = 30000;

struct View {
    View(int place, const wchar_t* page)
        : window(CreateWindowExW(0, L"STATIC", L"view", WS_POPUP | WS_VISIBLE, 100 + place * kStep, 100 + place * kStep,
                                 kWidth, kHeight, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr)) {
        if (window && host.BindWindow(window.get(), true)) host.LoadW(page);
    }
    View(const View&) = delete;
    View& operator=(const View&) = delete;
    WebViewHost host;
    Window window;  // destroyed before its host lets go of the view, as a program's window is
};

const wchar_t* g_page = nullptr;
std::unique_ptr<View> g_churned;
DWORD g_start = 0;
FILE* g_samples = nullptr;

void CALLBACK Churn(HWND, UINT, UINT_PTR, DWORD) {
    g_churned.reset();
    g_churned = std::make_unique<View>(0, g_page);
}

BOOL CALLBACK CountWindow(HWND window, LPARAM count) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId()) ++*reinterpret_cast<long*>(count);
    return TRUE;
}

long Threads() {
    const Handle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
    THREADENTRY32 entry{};
    entry.dwSize = sizeof entry;
    long threads = 0;
    for (BOOL more = Thread32First(snapshot.get(), &entry); more; more = Thread32Next(snapshot.get(), &entry))
        threads += entry.th32OwnerProcessID == GetCurrentProcessId();
    return threads;
}

// Wine answers 0 for the count: the handles are then found by trying each value a handle can take
// (multiples of 4) below the table's usual reach.
DWORD Handles() {
    constexpr std::uintptr_t kHandleReach = 1 << 16;
    DWORD handles = 0;
    if (GetProcessHandleCount(GetCurrentProcess(), &handles) && handles) return handles;
    DWORD flags = 0;
    for (std::uintptr_t value = 4; value < kHandleReach; value += 4)
        handles += GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) ? 1 : 0;
    return handles;
}

void CALLBACK Sample(HWND, UINT, UINT_PTR, DWORD) {
    const DWORD handles = Handles();
    long windows = 0;
    EnumWindows(CountWindow, reinterpret_cast<LPARAM>(&windows));
    std::fprintf(g_samples, "%lu %zu %lu %ld %ld %ld\n", (GetTickCount() - g_start) / 1000,
                 static_cast<std::size_t>(PrivateBytes()), handles, CountGdiObjects(), windows, Threads());
    std::fflush(g_samples);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const bool churn = argc == 4 && std::wcscmp(argv[1], L"churn") == 0;
    const int count = argc == 3 ? _wtoi(argv[1]) : 0;
    const int seconds = churn ? _wtoi(argv[2]) : 0;
    if ((count < 1 || count > kMostViews) && seconds < 1) {
        std::fwprintf(stderr,
                      L"usage: views_bench <views, 1 to %d> <page's path>\n"
                      L"       views_bench churn <seconds> <page's path>\n",
                      kMostViews);
        return 2;
    }
    g_page = argv[argc - 1];
    g_start = GetTickCount();
    std::vector<std::unique_ptr<View>> views;
    for (int i = 0; i < count; ++i) views.push_back(std::make_unique<View>(i, g_page));
    if (churn) {
        Churn(nullptr, 0, 0, 0);
        SetTimer(nullptr, 0, static_cast<UINT>(seconds) * 1000, Churn);
    }
    if (const wchar_t* file = _wgetenv(L"QUILLORA_SOAK_SAMPLES")) {
        g_samples = _wfopen(file, L"a");
        if (g_samples) SetTimer(nullptr, 0, kSampleEveryMs, Sample);
    }
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

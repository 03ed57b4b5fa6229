// A child process of the binding tests. It prints what it observes, one fact a line:
//   lookups <n>        functions looked up with GetProcAddress so far
//   initialized <0|1>  what wkeIsInitialize answered
//   engine <path>      the file node.dll was loaded from
// Modes: "first-call" binds wkeIsInitialize and calls it twice; "wake" calls wkeIsInitialize and
// then wkeWake, which one build of the stand-in engine lacks; "wake-with-window" does the same with
// a window whose every message needs wkeWake too, and a message already queued for it: it prints
// "dispatched" if that message reaches the window while the program is on its way out.
// "many-libraries" binds a function in each of twenty system libraries and frees them again:
//   bound <n>             functions bound
//   loaded <0|1>          whether wininet.dll (the 18th, bound by name here first) is loaded
#include <windows.h>

#include <cstdio>
#include <cstring>

#include "engine/binding.h"
#include "engine/engine.h"

namespace {

void PrintLookups() { std::printf("lookups %u\n", static_cast<unsigned>(engine::LookupCount())); }

void PrintEnginePath() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(GetModuleHandleA(engine::kEngineLibrary), path, MAX_PATH);
    std::printf("engine %s\n", path);
}

LRESULT CALLBACK NeedsWake(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER) {
        std::printf("dispatched\n");
        std::fflush(stdout);
        wkeWake(nullptr);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

void QueueMessageForAWindowThatNeedsWake() {
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = NeedsWake;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"BindingProbe";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, L"BindingProbe", L"probe", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    PostMessageW(window, WM_USER, 0, 0);
}

// More libraries than the table of bound libraries first holds.
const struct {
    const char* library;
    const char* function;
} kSystemFunctions[] = {
    {"kernel32.dll", "GetTickCount"},
    {"user32.dll", "GetDesktopWindow"},
    {"gdi32.dll", "GdiFlush"},
    {"advapi32.dll", "RegCloseKey"},
    {"shell32.dll", "ShellExecuteA"},
    {"ole32.dll", "CoTaskMemFree"},
    {"oleaut32.dll", "SysFreeString"},
    {"imm32.dll", "ImmGetContext"},
    {"comdlg32.dll", "CommDlgExtendedError"},
    {"version.dll", "GetFileVersionInfoSizeA"},
    {"winmm.dll", "timeGetTime"},
    {"ws2_32.dll", "WSAGetLastError"},
    {"shlwapi.dll", "PathFindFileNameA"},
    {"psapi.dll", "GetProcessMemoryInfo"},
    {"rpcrt4.dll", "UuidCreate"},
    {"setupapi.dll", "SetupCloseInfFile"},
    {"crypt32.dll", "CertCloseStore"},
    {"wininet.dll", "InternetCloseHandle"},
    {"uxtheme.dll", "IsThemeActive"},
    {"userenv.dll", "GetUserProfileDirectoryA"},
};

void PrintLoaded() { std::printf("loaded %d\n", GetModuleHandleA("wininet.dll") ? 1 : 0); }

int BindManyLibraries() {
    PrintLoaded();
    int bound = 0;
    for (const auto& f : kSystemFunctions)
        if (engine::BindByName(f.library, f.function, engine::SearchOrder::SystemOnly)) ++bound;
    std::printf("bound %d\n", bound);
    PrintLoaded();
    engine::FreeBoundLibraries();
    PrintLoaded();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "first-call") == 0) {
        PrintLookups();
        std::printf("initialized %d\n", wkeIsInitialize() ? 1 : 0);
        PrintLookups();
        wkeInitialize();
        std::printf("initialized %d\n", wkeIsInitialize() ? 1 : 0);
        PrintLookups();
        PrintEnginePath();
        return 0;
    }
    if (argc >= 2 && (std::strcmp(argv[1], "wake") == 0 || std::strcmp(argv[1], "wake-with-window") == 0)) {
        if (std::strcmp(argv[1], "wake-with-window") == 0) QueueMessageForAWindowThatNeedsWake();
        std::printf("initialized %d\n", wkeIsInitialize() ? 1 : 0);
        std::fflush(stdout);
        wkeWake(nullptr);
        std::printf("returned\n");
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "many-libraries") == 0) return BindManyLibraries();
    std::printf("usage: binding_probe first-call | wake | wake-with-window | many-libraries\n");
    return 2;
}

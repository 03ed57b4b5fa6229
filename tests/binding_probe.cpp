// A child process of the binding tests. It prints what it observes, one fact a line:
//   lookups <n>        functions looked up with GetProcAddress so far
//   initialized <0|1>  what wkeIsInitialize answered
//   engine <path>      the file node.dll was loaded from
// Modes: "first-call" binds wkeIsInitialize and calls it twice; "wake" calls wkeIsInitialize and
// then wkeWake, which one build of the stand-in engine lacks; "wake-with-window" does the same with
// a window whose every message needs wkeWake too, and a message already queued for it: it prints
// "dispatched" if that message reaches the window while the program is on its way out.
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
    std::printf("usage: binding_probe first-call | wake | wake-with-window\n");
    return 2;
}

/*
 * Shows a fatal error box once per process, on its own thread while the first caller waits; other
 * threads that fail meanwhile wait forever.
 */
#include "engine/fatal.h"

#include <windows.h>

namespace engine {
namespace {

LONG g_fatalThread = 0;  // the thread that showed the box, 0 until one has

DWORD WINAPI ShowBox(void* text) {
    MessageBoxA(nullptr, static_cast<const char*>(text), "Quillora", MB_OK | MB_ICONERROR | MB_TASKMODAL);
    return 0;
}

}  // namespace

void ShowFatalBoxOnce(const char* text) {
    const LONG self = static_cast<LONG>(GetCurrentThreadId());
    const LONG first = InterlockedCompareExchange(&g_fatalThread, self, 0);
    // Reached when the inline ShowBox fallback fails again on this thread.
    if (first == self) ExitProcess(kFatalExitCode);
    if (first != 0)
        for (;;) Sleep(INFINITE);
    // Waiting keeps the caller's text alive while the box reads it.
    if (HANDLE box = CreateThread(nullptr, 0, ShowBox, const_cast<char*>(text), 0, nullptr)) {
        WaitForSingleObject(box, INFINITE);
        CloseHandle(box);
    } else {
        ShowBox(const_cast<char*>(text));
    }
}

}  // namespace engine

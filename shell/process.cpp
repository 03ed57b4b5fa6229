/*
 * Owns the process-wide state declared in process.h: the hidden owner window, the global host and
 * the list of exit routines, all reached through free functions. StartProcess must run first. Each
 * of ExitProgram, FailStart and FailOutOfMemory sets the exiting flag and then goes through
 * FinishTeardown. That function runs the routines, frees the bound libraries, destroys the owner,
 * uninitializes OLE and ends the process.
 */
#include "shell/process.h"

#include <ole2.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/binding.h"
#include "engine/fatal.h"
#include "engine/handles.h"
#include "shell/main_window.h"
#include "shell/window_class.h"

namespace shell {
namespace {

constexpr wchar_t kOwnerClass[] = L"QuilloraOwner";

HWND g_owner = nullptr;
WebViewHost* g_host = nullptr;
// AtExit adds routines here without duplicates, and RunExitRoutines calls them in the order they
// were registered.
HeapArray<ExitRoutine> g_exitRoutines;
// Set before any teardown step starts and never cleared again; Exiting reports it.
bool g_exiting = false;

void RunExitRoutines() {
    for (ExitRoutine routine : g_exitRoutines) routine();
    g_exitRoutines.Clear();
}

// Steps shared by every way the process ends, after MainWindow is gone.
[[noreturn]] void FinishTeardown(UINT exitCode) {
    // The routines run before the bound libraries are freed, so a routine can still call functions
    // bound from those libraries.
    RunExitRoutines();
    engine::FreeBoundLibraries();
    if (g_owner) DestroyWindow(g_owner);
    OleUninitialize();
    ExitProcess(exitCode);
}

}  // namespace

void* Allocate(std::size_t bytes) {
    // HEAP_ZERO_MEMORY matters to the text builders below: the extra byte they allocate is already
    // the terminating zero.
    void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes);
    if (!block) FailOutOfMemory(bytes);
    return block;
}

void FailOutOfMemory(std::size_t bytes) {
    g_exiting = true;
    g_exitRoutines.Clear();  // the host may be in any state: it is not freed
    char text[128];
    // unsigned long is 32 bits on Windows even at 64 bits: the size is printed at its full width.
    std::snprintf(text, sizeof text, "Out of memory: a request for %llu bytes failed.",
                  static_cast<unsigned long long>(bytes));
    engine::ShowFatalBoxOnce(text);
    // MainWindow is destroyed before FinishTeardown, which expects it to be gone already.
    DestroyMainWindow();
    FinishTeardown(engine::kFatalExitCode);
}

text::HostText GetRunDirectory() {
    char path[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, path, MAX_PATH);
    const char* slash = std::strrchr(path, '\\');
    // With no backslash in the path the length is 0 and the result is empty. For C:\App\run.exe
    // the last slash is at index 6, so the copy is C:\App.
    const std::size_t length = slash ? static_cast<std::size_t>(slash - path) : 0;
    char* copy = static_cast<char*>(Allocate(length + 1));
    std::memcpy(copy, path, length);
    return text::HostText(HeapBlock(copy));
}

text::HostText JoinTexts(std::size_t count, ...) {
    std::va_list texts;
    va_start(texts, count);
    std::size_t total = 0;
    // Two passes over the same arguments: the first sums the lengths so one block can be
    // allocated, and the second copies. Both skip null parts, so their sums agree. For ("ab",
    // null, "cde") the total is 5 and the block is 6 bytes.
    for (std::size_t i = 0; i < count; ++i) {
        const char* part = va_arg(texts, const char*);
        if (part) total += std::strlen(part);
    }
    va_end(texts);

    char* joined = static_cast<char*>(Allocate(total + 1));
    char* at = joined;
    // va_start is called again because the first pass used up the list.
    va_start(texts, count);
    for (std::size_t i = 0; i < count; ++i) {
        const char* part = va_arg(texts, const char*);
        if (!part) continue;
        const std::size_t length = std::strlen(part);
        std::memcpy(at, part, length);
        at += length;
    }
    va_end(texts);
    return text::HostText(HeapBlock(joined));
}

void AtExit(ExitRoutine routine) {
    // A routine that is already registered is not added a second time, so it runs only once.
    for (ExitRoutine registered : g_exitRoutines)
        if (registered == routine) return;
    // On failure the size reported is twice the list's current byte count; with 8-byte pointers
    // and 4 routines that is 64.
    if (!g_exitRoutines.Append(routine)) FailOutOfMemory(2 * g_exitRoutines.size() * sizeof routine);
}

void StartProcess(HINSTANCE instance) {
    OleInitialize(nullptr);
    const text::HostText directory = GetRunDirectory();
    // The run directory becomes the current directory, so relative paths resolve beside the
    // program's file.
    SetCurrentDirectoryA(directory.c_str());

    RegisterShellClass(instance, kOwnerClass, DefWindowProcW, 0);
    // A zero-size tool window with no style bits, so it is never shown.
    g_owner = CreateWindowExW(WS_EX_TOOLWINDOW, kOwnerClass, L"", 0, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
    // Without its owner MainWindow would get a taskbar button: better no clock than a wrong one.
    if (!g_owner) FailStart("Quillora could not create its hidden owner window.");
}

void FailStart(const char* reason) {
    // Unlike ExitProgram, this does not call DestroyMainWindow; the exit routines registered so
    // far still run.
    g_exiting = true;
    engine::ShowFatalBoxOnce(reason);
    FinishTeardown(engine::kFatalExitCode);
}

HWND OwnerWindow() { return g_owner; }

WebViewHost* Host() { return g_host; }

// The host is built in place in process-heap memory from Allocate, so only FreeHostAtExit can
// release it, not delete.
void CreateHost() { g_host = new (Allocate(sizeof(WebViewHost))) WebViewHost; }

void FreeHostAtExit() {
    if (!g_host) return;
    // The explicit destructor call and HeapFree mirror the placement construction. Resetting the
    // pointer makes a second call a no-op.
    g_host->~WebViewHost();
    HeapFree(GetProcessHeap(), 0, g_host);
    g_host = nullptr;
}

bool Exiting() { return g_exiting; }

void ExitProgram(UINT exitCode) {
    g_exiting = true;
    DestroyMainWindow();
    FinishTeardown(exitCode);
}

}  // namespace shell

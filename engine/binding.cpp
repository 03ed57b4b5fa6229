#include "engine/binding.h"

#include <cstdio>
#include <cstring>

#include "webview/handles.h"

namespace engine {
namespace {

constexpr UINT kFatalExitCode = static_cast<UINT>(-1);

struct LoadedLibrary {
    char* name;  // a copy on the process heap
    HMODULE module;
};

HeapArray<LoadedLibrary> g_libraries;
std::size_t g_lookupCount = 0;

enum class Missing { Library, Function, Memory };

char g_fatalText[2 * MAX_PATH + 128];
LONG g_fatalThread = 0;  // the thread whose binding failed first, 0 until one has

DWORD WINAPI ShowFatalBox(void*) {
    MessageBoxA(nullptr, g_fatalText, "Quillora", MB_OK | MB_ICONERROR | MB_TASKMODAL);
    return 0;
}

// The first fatal binding is the only one. Its box runs on a thread of its own while the failing
// thread waits without dispatching anything, so no message can reach code that needs another
// missing function; another thread that fails meanwhile waits for the end of the process.
[[noreturn]] void FailBinding(Missing what, const char* library, const char* function) {
    const LONG self = static_cast<LONG>(GetCurrentThreadId());
    const LONG first = InterlockedCompareExchange(&g_fatalThread, self, 0);
    if (first == self) ExitProcess(kFatalExitCode);  // re-entered from the box shown on this thread
    if (first != 0)
        for (;;) Sleep(INFINITE);

    if (what == Missing::Library)
        std::snprintf(g_fatalText, sizeof g_fatalText, "The library %s could not be loaded, so %s is not available.",
                      library, function);
    else if (what == Missing::Memory)
        std::snprintf(g_fatalText, sizeof g_fatalText,
                      "Out of memory: the library %s could not be recorded, so %s is not available.", library,
                      function);
    else
        std::snprintf(g_fatalText, sizeof g_fatalText, "The function %s could not be found in %s.", function, library);
    if (HANDLE box = CreateThread(nullptr, 0, ShowFatalBox, nullptr, 0, nullptr)) {
        WaitForSingleObject(box, INFINITE);
        CloseHandle(box);
    } else {
        ShowFatalBox(nullptr);
    }
    ExitProcess(kFatalExitCode);
}

HMODULE LoadBesideProgram(const char* library) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return nullptr;
    char* slash = std::strrchr(path, '\\');
    if (!slash) return nullptr;
    const std::size_t directoryLength = static_cast<std::size_t>(slash - path) + 1;
    if (directoryLength + std::strlen(library) >= MAX_PATH) return nullptr;
    std::strcpy(path + directoryLength, library);
    return LoadLibraryA(path);
}

HMODULE LoadFromSystem(const char* library) {
    char path[MAX_PATH];
    const UINT length = GetSystemDirectoryA(path, MAX_PATH);
    if (length == 0 || length + 1 + std::strlen(library) >= MAX_PATH) return nullptr;
    path[length] = '\\';
    std::strcpy(path + length + 1, library);
    return LoadLibraryA(path);
}

// Remembers a library it has loaded, so that it is found again and freed at exit.
bool Record(const char* library, HMODULE module) {
    const std::size_t bytes = std::strlen(library) + 1;
    HeapBlock name(HeapAlloc(GetProcessHeap(), 0, bytes));
    if (!name) return false;
    std::memcpy(name.get(), library, bytes);
    if (!g_libraries.Append({static_cast<char*>(name.get()), module})) return false;
    name.release();
    return true;
}

HMODULE Library(const char* library, const char* function, SearchOrder order) {
    for (const LoadedLibrary& loaded : g_libraries)
        if (lstrcmpiA(loaded.name, library) == 0) return loaded.module;

    HMODULE module = nullptr;
    if (order == SearchOrder::BesideProgramFirst) {
        module = LoadBesideProgram(library);
        if (!module) module = LoadLibraryA(library);
    } else {
        module = LoadFromSystem(library);
    }
    if (!module) FailBinding(Missing::Library, library, function);
    if (!Record(library, module)) {
        FreeLibrary(module);
        FailBinding(Missing::Memory, library, function);
    }
    return module;
}

}  // namespace

FARPROC BindByName(const char* library, const char* function, SearchOrder order) {
    HMODULE module = Library(library, function, order);
    ++g_lookupCount;
    FARPROC address = GetProcAddress(module, function);
    if (!address) FailBinding(Missing::Function, library, function);
    return address;
}

std::size_t LookupCount() { return g_lookupCount; }

void FreeBoundLibraries() {
    while (g_libraries.size() > 0) {
        const LoadedLibrary last = g_libraries[g_libraries.size() - 1];
        g_libraries.RemoveAt(g_libraries.size() - 1);
        FreeLibrary(last.module);
        HeapFree(GetProcessHeap(), 0, last.name);
    }
}

}  // namespace engine

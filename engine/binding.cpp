/*
 * Resolves functions by name from DLLs loaded on first use and kept in a process-heap list,
 * matched by case-insensitive name. BindByName goes through Library, which reuses a listed module
 * or loads and records a new one. Any failure to load, record or find shows the fatal box and ends
 * the process, so callers never get a null address. FreeBoundLibraries empties the list, freeing
 * modules in reverse order of loading.
 */
#include "engine/binding.h"

#include <cstdio>
#include <cstring>

#include "engine/fatal.h"
#include "engine/handles.h"

namespace engine {
namespace {

struct LoadedLibrary {
    char* name;  // a copy on the process heap
    HMODULE module;
};

HeapArray<LoadedLibrary> g_libraries;
// Counts each successful BindByName, whether or not its library was already loaded.
std::size_t g_lookupCount = 0;

enum class Missing { Library, Function, Memory };

// The first fatal binding is the only one: nothing else runs while its box is up.
[[noreturn]] void FailBinding(Missing what, const char* library, const char* function) {
    // snprintf cuts off longer names rather than overrunning.
    char text[2 * MAX_PATH + 128];
    if (what == Missing::Library)
        std::snprintf(text, sizeof text, "The library %s could not be loaded, so %s is not available.", library,
                      function);
    else if (what == Missing::Memory)
        std::snprintf(text, sizeof text, "Out of memory: the library %s could not be recorded, so %s is not available.",
                      library, function);
    else
        std::snprintf(text, sizeof text, "The function %s could not be found in %s.", function, library);
    ShowFatalBoxOnce(text);
    ExitProcess(kFatalExitCode);
}

HMODULE LoadBesideProgram(const char* library) {
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A length of MAX_PATH means the program's path was truncated.
    if (length == 0 || length >= MAX_PATH) return nullptr;
    char* slash = std::strrchr(path, '\\');
    if (!slash) return nullptr;
    // Keeps the backslash: for "C:\app\q.exe" the slash is at index 6, so 7 characters stay and
    // "x.dll" makes "C:\app\x.dll".
    const std::size_t directoryLength = static_cast<std::size_t>(slash - path) + 1;
    // The >= leaves room for the terminating null.
    if (directoryLength + std::strlen(library) >= MAX_PATH) return nullptr;
    std::strcpy(path + directoryLength, library);
    return LoadLibraryA(path);
}

HMODULE LoadFromSystem(const char* library) {
    char path[MAX_PATH];
    const UINT length = GetSystemDirectoryA(path, MAX_PATH);
    // The 1 is for the backslash added after the system directory.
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
    // Releases only after Append succeeds, so on failure the HeapBlock frees the copy.
    name.release();
    return true;
}

HMODULE Library(const char* library, const char* function, SearchOrder order) {
    // A listed library is returned whatever order is asked, so the first load's location holds.
    for (const LoadedLibrary& loaded : g_libraries)
        if (lstrcmpiA(loaded.name, library) == 0) return loaded.module;

    HMODULE module = nullptr;
    if (order == SearchOrder::BesideProgramFirst) {
        module = LoadBesideProgram(library);
        // Falls back to LoadLibraryA's default search.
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
        // Copied before RemoveAt, which would otherwise drop the entry's name and module.
        const LoadedLibrary last = g_libraries[g_libraries.size() - 1];
        g_libraries.RemoveAt(g_libraries.size() - 1);
        FreeLibrary(last.module);
        HeapFree(GetProcessHeap(), 0, last.name);
    }
}

}  // namespace engine

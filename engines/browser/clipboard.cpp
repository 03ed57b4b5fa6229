#include "engines/browser/clipboard.h"

#include <cstring>

#include "engine/handles.h"

namespace browser {
namespace {

// Another program may hold the clipboard open for a moment.
constexpr int kOpenAttempts = 10;
constexpr DWORD kOpenRetryMs = 10;

void CloseTheClipboard(bool) { CloseClipboard(); }
using OpenClipboardScope = unique_any<bool, CloseTheClipboard>;

OpenClipboardScope OpenTheClipboard(HWND owner) {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        if (OpenClipboard(owner)) return OpenClipboardScope(true);
        Sleep(kOpenRetryMs);
    }
    return OpenClipboardScope();
}

void FreeGlobal(HGLOBAL memory) { GlobalFree(memory); }
using GlobalMemory = unique_any<HGLOBAL, FreeGlobal>;

}  // namespace

bool WriteClipboardText(HWND owner, const std::wstring& text) {
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    GlobalMemory memory(GlobalAlloc(GMEM_MOVEABLE, bytes));
    if (!memory) return false;
    {
        const LockedGlobal<void> at(memory.get());
        if (!at.get()) return false;
        std::memcpy(at.get(), text.c_str(), bytes);
    }
    const OpenClipboardScope open = OpenTheClipboard(owner);
    if (!open || !EmptyClipboard() || !SetClipboardData(CF_UNICODETEXT, memory.get())) return false;
    memory.release();  // the system's now
    return true;
}

std::optional<std::wstring> ReadClipboardText(HWND owner) {
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return std::nullopt;
    const OpenClipboardScope open = OpenTheClipboard(owner);
    HANDLE data = open ? GetClipboardData(CF_UNICODETEXT) : nullptr;
    const LockedGlobal<const wchar_t> text(data);
    if (!text.get()) return std::nullopt;
    // The system's block may not end where its text does: read up to the first NUL within it.
    return std::wstring(text.get(), wcsnlen(text.get(), text.bytes() / sizeof(wchar_t)));
}

}  // namespace browser

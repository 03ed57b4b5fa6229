/*
 * Puts Unicode text, and optionally an HTML fragment wrapped in the system's "HTML Format" block,
 * on the Windows clipboard, and reads them back. Writing copies each into movable global memory
 * first, then opens the clipboard with retries, empties it and hands the blocks over. Reading
 * takes the text and, when an HTML block is there, cuts the fragment out by the byte offsets in
 * its header, which HtmlFormatOf writes and FragmentOf reads.
 */
#include "engines/browser/clipboard.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/handles.h"

namespace browser {
namespace {

// Another program may hold the clipboard open for a moment.
constexpr int kOpenAttempts = 10;
// Ten attempts 10 ms apart: about 100 ms of waiting before giving up.
constexpr DWORD kOpenRetryMs = 10;

void CloseTheClipboard(bool) { CloseClipboard(); }
using OpenClipboardScope = unique_any<bool, CloseTheClipboard>;

// An empty scope when every attempt fails; a held scope closes the clipboard when it goes.
OpenClipboardScope OpenTheClipboard(HWND owner) {
    for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
        if (OpenClipboard(owner)) return OpenClipboardScope(true);
        Sleep(kOpenRetryMs);
    }
    return OpenClipboardScope();
}

void FreeGlobal(HGLOBAL memory) { GlobalFree(memory); }
using GlobalMemory = unique_any<HGLOBAL, FreeGlobal>;

// Empty when allocation or locking fails, and then the allocated block is freed.
GlobalMemory GlobalCopy(const void* data, std::size_t bytes) {
    GlobalMemory memory(GlobalAlloc(GMEM_MOVEABLE, bytes));
    if (!memory) return memory;
    const LockedGlobal<void> at(memory.get());
    if (!at.get()) return GlobalMemory();
    std::memcpy(at.get(), data, bytes);
    return memory;
}

UINT HtmlFormat() {
    // Registered on first use only; every call returns the same id.
    static const UINT format = RegisterClipboardFormatW(L"HTML Format");
    return format;
}

// The header's offsets are ten digits each, so the header's length is known before they are.
constexpr char kHeader[] =
    "Version:0.9\r\nStartHTML:%010zu\r\nEndHTML:%010zu\r\nStartFragment:%010zu\r\nEndFragment:%010zu\r\n";
// The fixed text is 65 characters, and four ten-digit numbers make it 105.
constexpr std::size_t kHeaderLength =
    sizeof "Version:0.9\r\nStartHTML:\r\nEndHTML:\r\nStartFragment:\r\nEndFragment:\r\n" - 1 + 4 * 10;
constexpr char kBeforeFragment[] = "<html><body>\r\n<!--StartFragment-->";
constexpr char kAfterFragment[] = "<!--EndFragment-->\r\n</body></html>";

// The number after `name` in the block's header; nothing without one.
std::optional<std::size_t> HeaderNumber(const std::string& block, const char* name) {
    const std::size_t at = block.find(name);
    if (at == std::string::npos) return std::nullopt;
    const char* digits = block.c_str() + at + std::strlen(name);
    char* end = nullptr;
    const unsigned long long value = std::strtoull(digits, &end, 10);
    if (end == digits) return std::nullopt;
    return static_cast<std::size_t>(value);
}

}  // namespace

std::string HtmlFormatOf(const std::string& fragment) {
    const std::size_t startHtml = kHeaderLength;
    // Example: a 5-byte fragment gives StartHTML 105, StartFragment 139, EndFragment 144 and
    // EndHTML 178, since each wrapper is 34 bytes.
    const std::size_t startFragment = startHtml + sizeof kBeforeFragment - 1;
    const std::size_t endFragment = startFragment + fragment.size();
    const std::size_t endHtml = endFragment + sizeof kAfterFragment - 1;
    // One byte more for the NUL that snprintf writes.
    char header[kHeaderLength + 1];
    std::snprintf(header, sizeof header, kHeader, startHtml, endHtml, startFragment, endFragment);
    return std::string(header) + kBeforeFragment + fragment + kAfterFragment;
}

std::optional<std::string> FragmentOf(const std::string& block) {
    const auto start = HeaderNumber(block, "StartFragment:");
    const auto end = HeaderNumber(block, "EndFragment:");
    // Offsets that run backwards or past the block are refused, so substr cannot throw.
    if (!start || !end || *start > *end || *end > block.size()) return std::nullopt;
    return block.substr(*start, *end - *start);
}

bool WriteClipboard(HWND owner, const ClipboardContent& content) {
    // The size counts the terminating NUL, which CF_UNICODETEXT text needs.
    GlobalMemory text = GlobalCopy(content.text.c_str(), (content.text.size() + 1) * sizeof(wchar_t));
    GlobalMemory html;
    if (!content.html.empty()) {
        const std::string block = HtmlFormatOf(content.html);
        html = GlobalCopy(block.c_str(), block.size() + 1);
    }
    if (!text || (!content.html.empty() && !html)) return false;
    const OpenClipboardScope open = OpenTheClipboard(owner);
    if (!open || !EmptyClipboard() || !SetClipboardData(CF_UNICODETEXT, text.get())) return false;
    // Released only once the system has taken it; on each earlier return the block is freed here.
    text.release();  // the system's now
    // The HTML is extra: when it is refused the text stays placed and the write still succeeds.
    if (html && SetClipboardData(HtmlFormat(), html.get())) html.release();
    return true;
}

std::optional<ClipboardContent> ReadClipboard(HWND owner) {
    if (!IsClipboardFormatAvailable(CF_UNICODETEXT)) return std::nullopt;
    const OpenClipboardScope open = OpenTheClipboard(owner);
    const LockedGlobal<const wchar_t> text(open ? GetClipboardData(CF_UNICODETEXT) : nullptr);
    if (!text.get()) return std::nullopt;
    ClipboardContent content;
    // The system's block may not end where its text does: read up to the first NUL within it.
    content.text.assign(text.get(), wcsnlen(text.get(), text.bytes() / sizeof(wchar_t)));
    const LockedGlobal<const char> html(GetClipboardData(HtmlFormat()));
    // A block without usable offsets leaves the HTML empty instead of failing the read.
    if (html.get()) content.html = FragmentOf(std::string(html.get(), strnlen(html.get(), html.bytes()))).value_or("");
    return content;
}

}  // namespace browser

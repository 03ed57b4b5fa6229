/*
 * Converts text between UTF-16 and UTF-8 using the Windows conversion calls. Each direction makes
 * two calls: the first measures the result and the second fills a buffer of exactly that size.
 */
#include "engines/common/utf.h"

#include <windows.h>

namespace engines {

std::string Utf16ToUtf8(const wchar_t* text) { return text ? Utf16ToUtf8(std::wstring(text)) : std::string(); }

std::string Utf16ToUtf8(const std::wstring& text) {
    if (text.empty()) return {};
    // The length is passed explicitly, so no terminator is converted or counted, and the result
    // holds exactly the input's characters, including any embedded nulls.
    const int units = static_cast<int>(text.size());
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
    // A conversion that reports no length gives an empty string rather than a buffer that would
    // stay unfilled.
    if (bytes <= 0) return {};
    std::string result(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), units, result.data(), bytes, nullptr, nullptr);
    return result;
}

std::wstring Utf8ToUtf16(const std::string& text) {
    if (text.empty()) return {};
    const int bytes = static_cast<int>(text.size());
    const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, nullptr, 0);
    if (units <= 0) return {};
    std::wstring result(static_cast<std::size_t>(units), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), bytes, result.data(), units);
    return result;
}

}  // namespace engines

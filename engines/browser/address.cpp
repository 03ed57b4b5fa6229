/*
 * Turns what the host hands the engine into addresses the browser takes. File paths become
 * percent-encoded file URLs, using the host's own path under Wine when one is found. Text with a
 * scheme passes through as UTF-8, and HTML becomes a data URL. SchemeOf feeds FromServer,
 * BrowserFetches and CanonicalAddress.
 */
#include "engines/browser/address.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cwctype>
#include <iterator>

#include "engines/browser/browser.h"
#include "engines/browser/browser_process.h"
#include "engines/common/utf.h"

namespace browser {
namespace {

bool Unreserved(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Percent-encodes UTF-8, keeping unreserved characters and those in `keep`.
std::string Escape(const std::string& text, const char* keep) {
    static const char digits[] = "0123456789ABCDEF";
    std::string escaped;
    for (unsigned char c : text) {
        // The `c &&` guard matters: strchr finds the terminator for a zero byte, which would
        // otherwise be kept raw. Multi-byte characters are escaped byte by byte, so "é" (C3 A9)
        // becomes "%C3%A9".
        if (Unreserved(c) || (c && std::strchr(keep, c))) {
            escaped += static_cast<char>(c);
        } else {
            escaped += '%';
            escaped += digits[c >> 4];
            escaped += digits[c & 15];
        }
    }
    return escaped;
}

bool HasScheme(const std::wstring& text) {
    const std::size_t colon = text.find(L':');
    // One letter before the colon is a drive, not a scheme.
    if (colon == std::wstring::npos || colon < 2 || !std::iswalpha(text[0])) return false;
    // After the first letter, a scheme may hold letters, digits, '+', '-' and '.'. So
    // "view-source:x" passes, "C:\\a" fails the length check, and "a b:c" fails on the space.
    for (std::size_t i = 1; i < colon; ++i)
        if (!std::iswalnum(text[i]) && text[i] != L'+' && text[i] != L'-' && text[i] != L'.') return false;
    return true;
}

}  // namespace

std::string FileUrl(const std::wstring& path) {
    wchar_t full[MAX_PATH * 4];
    // GetFullPathNameW returns 0 on failure and the size it needs when the buffer is too small; in
    // both cases the path is used as given.
    const DWORD length = GetFullPathNameW(path.c_str(), static_cast<DWORD>(std::size(full)), full, nullptr);
    const std::wstring absolute = length > 0 && length < std::size(full) ? std::wstring(full, length) : path;
    if (UnderWine()) {
        const std::string hostPath = HostPathOf(absolute);
        if (!hostPath.empty()) return "file://" + Escape(hostPath, "/");
    }
    std::string forward = engines::Utf16ToUtf8(absolute);
    for (char& c : forward)
        if (c == '\\') c = '/';
    return "file:///" + Escape(forward, "/:");
}

std::string BrowserPath(const std::wstring& path, bool hostProgram) {
    const std::string hostPath = hostProgram ? HostPathOf(path) : std::string();
    return hostPath.empty() ? engines::Utf16ToUtf8(path) : hostPath;
}

std::string AddressOf(const std::wstring& text) { return HasScheme(text) ? engines::Utf16ToUtf8(text) : FileUrl(text); }

std::string HtmlDataUrl(const std::string& html) { return "data:text/html;charset=utf-8," + Escape(html, ""); }

std::string SchemeOf(const std::string& url) {
    const std::size_t colon = url.find(':');
    // Everything before the first colon counts, so "D:\\x" yields "d"; AddressOf uses HasScheme to
    // tell paths from URLs.
    if (colon == std::string::npos) return {};
    std::string scheme = url.substr(0, colon);
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

bool BrowserFetches(const std::string& url) { return FromServer(url) || SchemeOf(url) == "file"; }

bool FromServer(const std::string& url) {
    const std::string scheme = SchemeOf(url);
    return scheme == "http" || scheme == "https";
}

std::string CanonicalAddress(const std::string& url) {
    const std::string scheme = SchemeOf(url);
    const std::size_t hostStart = scheme.size() + 3;
    // Addresses without "://", such as data: or about:blank, come back unchanged.
    if (scheme.empty() || url.compare(scheme.size(), 3, "://") != 0) return url;
    const std::size_t end = std::min(url.find_first_of("/?#", hostStart), url.size());
    std::string authority = url.substr(hostStart, end - hostStart);
    // Userinfo before the last '@' keeps its case; only the host and port are lowered.
    const std::size_t userEnd = authority.rfind('@');
    for (std::size_t i = userEnd == std::string::npos ? 0 : userEnd + 1; i < authority.size(); ++i)
        authority[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(authority[i])));
    const std::string defaultPort = scheme == "http" ? ":80" : scheme == "https" ? ":443" : "";
    if (!defaultPort.empty() && authority.size() > defaultPort.size() &&
        authority.compare(authority.size() - defaultPort.size(), defaultPort.size(), defaultPort) == 0)
        authority.resize(authority.size() - defaultPort.size());
    std::string canonical = scheme + "://" + authority;
    if (FromServer(url) && (end == url.size() || url[end] != '/')) canonical += '/';
    for (std::size_t i = end; i < url.size(); ++i)
        canonical += url[i] == ' ' ? std::string("%20") : std::string(1, url[i]);
    return canonical;
}

}  // namespace browser

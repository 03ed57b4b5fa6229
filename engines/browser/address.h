// The addresses a view navigates to, from what the host hands the engine.
#pragma once

#include <cstddef>
#include <string>

namespace browser {

// A file path as a file URL the browser can open; under Wine the path the host's browser sees.
std::string FileUrl(const std::wstring& path);
// A file's path as the browser names it: the host's path when the browser is a program of the
// host system under Wine (`hostProgram`).
std::string BrowserPath(const std::wstring& path, bool hostProgram);
// A URL as it is; anything without a scheme is taken for a file path.
std::string AddressOf(const std::wstring& text);
// A document given as text (UTF-8), as a data URL.
std::string HtmlDataUrl(const std::string& html);
// The browser takes no longer address (a longer one fails its navigation).
constexpr std::size_t kLongestAddress = 2u << 20;
// Where a document given as text that no data URL can carry is loaded: a name no server has
// (.invalid never resolves), whose request the engine answers itself.
constexpr char kLargeDocumentAddress[] = "http://document.invalid/";
// The document a page is made with, before anything is loaded in it.
constexpr char kEmptyDocument[] = "about:blank";
// The address's scheme in lower case; empty without one.
std::string SchemeOf(const std::string& url);
// Whether the browser fetches the address's documents itself (http, https, file), so that a held
// request for one can be answered with a document of the engine's.
bool BrowserFetches(const std::string& url);
// Whether the address's documents come from a server (http, https): only a request for one
// carries a body, or reaches anyone outside the browser.
bool FromServer(const std::string& url);
// The address as the browser names it in its requests: scheme and host in lower case, without the
// scheme's default port, a bare host's path "/", spaces escaped.
std::string CanonicalAddress(const std::string& url);

}  // namespace browser

// UTF-16 and UTF-8, the two encodings of the engine's texts.
#pragma once

#include <string>

namespace engines {

std::string Utf16ToUtf8(const wchar_t* text);
std::string Utf16ToUtf8(const std::wstring& text);
std::wstring Utf8ToUtf16(const std::string& text);

}  // namespace engines

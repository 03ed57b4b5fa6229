// The system's clipboard, as text and as HTML (CF_HTML): what the page copies goes there, and what
// the user copied in another program is what the page pastes.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace browser {

struct ClipboardContent {
    std::wstring text;
    std::string html;  // a UTF-8 fragment; empty: none
};

// Puts the text (Unicode text) and any HTML (the "HTML Format") on the clipboard, owned by `owner`;
// false when the clipboard stayed busy (another program holding it open) or memory ran out.
bool WriteClipboard(HWND owner, const ClipboardContent& content);
// The clipboard's Unicode text and HTML fragment; nothing when it holds no text or stayed busy.
std::optional<ClipboardContent> ReadClipboard(HWND owner);

// The "HTML Format" block around a fragment, and the fragment in a block (nothing when the block's
// offsets do not hold).
std::string HtmlFormatOf(const std::string& fragment);
std::optional<std::string> FragmentOf(const std::string& block);

}  // namespace browser

// The system's clipboard, as text: what the page copies goes there, and what the user copied in
// another program is what the page pastes.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

namespace browser {

// Puts `text` on the clipboard as Unicode text, owned by `owner`; false when the clipboard stayed
// busy (another program holding it open) or memory ran out.
bool WriteClipboardText(HWND owner, const std::wstring& text);
// The clipboard's Unicode text; nothing when it holds none or stayed busy.
std::optional<std::wstring> ReadClipboardText(HWND owner);

}  // namespace browser

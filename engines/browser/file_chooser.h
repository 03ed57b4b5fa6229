// The system's dialog for choosing files to open, as a page's file input asks for it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace browser {

// The dialog's patterns for a file input's `accept` list: ".ext" as it stands, a media type by
// the extensions the system registers for it, "type/*" by every registered type of that kind.
// Entries the system does not know give nothing.
std::vector<std::wstring> AcceptedPatterns(const std::wstring& accept);

// Shows the dialog owned by `owner` (may be null) and waits for the user: the chosen files' full
// paths, one at most unless `multiple`; none when the user cancelled. The files `accept` names
// are offered first, then all files.
std::vector<std::wstring> ChooseFilesToOpen(HWND owner, bool multiple, const std::wstring& accept);

}  // namespace browser

// The system's dialog for choosing files to open, as a page's file input asks for it.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace browser {

// Shows the dialog owned by `owner` (may be null) and waits for the user: the chosen files' full
// paths, one at most unless `multiple`; none when the user cancelled. The files `accept` names
// are offered first, then all files.
std::vector<std::wstring> ChooseFilesToOpen(HWND owner, bool multiple, const std::wstring& accept);

}  // namespace browser

#include "engines/browser/file_chooser.h"

#include <commdlg.h>

namespace browser {
namespace {

// Room for many files chosen at once: the folder, then each name, each ended by a null.
constexpr DWORD kChosenCapacity = 32 * 1024;
constexpr wchar_t kAllFiles[] = L"All files (*.*)\0*.*\0";

// With several files the buffer holds the folder, then each name; with one, its full path.
std::vector<std::wstring> SplitChosen(const wchar_t* chosen) {
    const std::wstring first = chosen;
    std::vector<std::wstring> paths;
    for (const wchar_t* name = chosen + first.size() + 1; *name; name += wcslen(name) + 1)
        paths.push_back(first + (first.back() == L'\\' ? L"" : L"\\") + name);
    if (paths.empty()) paths.push_back(first);
    return paths;
}

}  // namespace

std::vector<std::wstring> ChooseFilesToOpen(HWND owner, bool multiple) {
    std::wstring chosen(kChosenCapacity, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = kAllFiles;
    dialog.lpstrFile = chosen.data();
    dialog.nMaxFile = kChosenCapacity;
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY |
                   (multiple ? OFN_ALLOWMULTISELECT : 0);
    if (!GetOpenFileNameW(&dialog)) return {};
    return SplitChosen(chosen.c_str());
}

}  // namespace browser

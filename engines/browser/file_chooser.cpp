#include "engines/browser/file_chooser.h"

#include <commdlg.h>

#include <algorithm>
#include <cwctype>

#include "engine/handles.h"

namespace browser {
namespace {

// Room for many files chosen at once: the folder, then each name, each ended by a null.
constexpr DWORD kChosenCapacity = 32 * 1024;
constexpr wchar_t kAllFiles[] = L"All files (*.*)";
constexpr wchar_t kAcceptedFiles[] = L"Accepted files";
// Where Windows registers each media type with its file extension.
constexpr wchar_t kContentTypes[] = L"MIME\\Database\\Content Type";
constexpr DWORD kLongestKeyName = 256;

// With several files the buffer holds the folder, then each name; with one, its full path.
std::vector<std::wstring> SplitChosen(const wchar_t* chosen) {
    const std::wstring first = chosen;
    std::vector<std::wstring> paths;
    for (const wchar_t* name = chosen + first.size() + 1; *name; name += wcslen(name) + 1)
        paths.push_back(first + (first.back() == L'\\' ? L"" : L"\\") + name);
    if (paths.empty()) paths.push_back(first);
    return paths;
}

std::wstring Trimmed(const std::wstring& text) {
    const auto first = text.find_first_not_of(L" \t\r\n");
    if (first == std::wstring::npos) return {};
    return text.substr(first, text.find_last_not_of(L" \t\r\n") - first + 1);
}

std::wstring Lowered(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

// The extension registered for one media type, as a pattern; empty when there is none.
std::wstring RegisteredPattern(HKEY contentTypes, const std::wstring& type) {
    wchar_t extension[MAX_PATH];
    DWORD size = sizeof extension;
    if (RegGetValueW(contentTypes, type.c_str(), L"Extension", RRF_RT_REG_SZ, nullptr, extension, &size) !=
            ERROR_SUCCESS ||
        extension[0] != L'.')
        return {};
    return L'*' + Lowered(extension);
}

// The patterns of every registered type whose name starts with `kind` ("image/").
std::vector<std::wstring> RegisteredPatternsOfKind(HKEY contentTypes, const std::wstring& kind) {
    std::vector<std::wstring> patterns;
    wchar_t name[kLongestKeyName];
    for (DWORD index = 0;; ++index) {
        DWORD length = kLongestKeyName;
        const LSTATUS status = RegEnumKeyExW(contentTypes, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (status == ERROR_NO_MORE_ITEMS) break;
        if (status != ERROR_SUCCESS || Lowered(std::wstring(name, length)).rfind(kind, 0) != 0) continue;
        if (std::wstring pattern = RegisteredPattern(contentTypes, name); !pattern.empty())
            patterns.push_back(std::move(pattern));
    }
    return patterns;
}

// The dialog's patterns for a file input's `accept` list: ".ext" as it stands, a media type by
// the extensions the system registers for it, "type/*" by every registered type of that kind.
// Entries the system does not know give nothing.
std::vector<std::wstring> AcceptedPatterns(const std::wstring& accept) {
    RegistryKey contentTypes;
    HKEY opened = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kContentTypes, 0, KEY_READ, &opened) == ERROR_SUCCESS)
        contentTypes.reset(opened);
    std::vector<std::wstring> patterns;
    const auto add = [&](std::wstring pattern) {
        if (!pattern.empty() && std::find(patterns.begin(), patterns.end(), pattern) == patterns.end())
            patterns.push_back(std::move(pattern));
    };
    for (std::size_t start = 0; start <= accept.size();) {
        const std::size_t comma = std::min(accept.find(L',', start), accept.size());
        const std::wstring entry = Lowered(Trimmed(accept.substr(start, comma - start)));
        start = comma + 1;
        if (entry.size() > 1 && entry[0] == L'.' && entry.find_first_of(L"*?;") == std::wstring::npos) {
            add(L'*' + entry);
        } else if (contentTypes && entry.size() > 2 && entry.compare(entry.size() - 2, 2, L"/*") == 0) {
            for (std::wstring& pattern :
                 RegisteredPatternsOfKind(contentTypes.get(), entry.substr(0, entry.size() - 1)))
                add(std::move(pattern));
        } else if (contentTypes && entry.find(L'/') != std::wstring::npos) {
            add(RegisteredPattern(contentTypes.get(), entry));
        }
    }
    return patterns;
}

// The dialog's list of types: the accepted files first when there are any, then all files, each
// a caption and its patterns, the list ended by one more null.
std::wstring FilterList(const std::vector<std::wstring>& patterns) {
    std::wstring list;
    if (!patterns.empty()) {
        std::wstring joined;
        for (const std::wstring& pattern : patterns) joined += (joined.empty() ? L"" : L";") + pattern;
        list += std::wstring(kAcceptedFiles) + L" (" + joined + L")" + L'\0' + joined + L'\0';
    }
    list += std::wstring(kAllFiles) + L'\0' + L"*.*" + L'\0';
    return list;
}

}  // namespace

std::vector<std::wstring> ChooseFilesToOpen(HWND owner, bool multiple, const std::wstring& accept) {
    const std::wstring filters = FilterList(AcceptedPatterns(accept));
    std::wstring chosen(kChosenCapacity, L'\0');
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filters.c_str();
    dialog.lpstrFile = chosen.data();
    dialog.nMaxFile = kChosenCapacity;
    dialog.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_HIDEREADONLY |
                   (multiple ? OFN_ALLOWMULTISELECT : 0);
    if (!GetOpenFileNameW(&dialog)) return {};
    return SplitChosen(chosen.c_str());
}

}  // namespace browser

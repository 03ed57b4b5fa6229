#include "engines/browser/select_list.h"

#include "engine/handles.h"

namespace browser {
namespace {

// A menu item's command is the option's index plus one: 0 is no choice.
constexpr int kFirstOption = 1;
constexpr wchar_t kGroupIndent[] = L"    ";

// An ampersand in a menu item marks its access key; the page's label shows it as it is.
std::wstring MenuText(const std::wstring& label) {
    std::wstring text;
    for (wchar_t c : label) text += c == L'&' ? std::wstring(L"&&") : std::wstring(1, c);
    return text;
}

}  // namespace

int ChooseFromList(HWND owner, const std::vector<ListItem>& items, int selected, const RECT& anchor) {
    Menu menu(CreatePopupMenu());
    if (!menu.get() || !owner) return -1;
    for (const ListItem& item : items) {
        const bool heading = item.index < 0;
        UINT flags = MF_STRING;
        if (heading || item.disabled) flags |= MF_GRAYED;
        if (item.index == selected && !heading) flags |= MF_CHECKED;
        const std::wstring text = (item.grouped ? kGroupIndent : L"") + MenuText(item.label);
        AppendMenuW(menu.get(), flags, heading ? 0 : item.index + kFirstOption, text.c_str());
    }
    TPMPARAMS keepOff{sizeof keepOff, anchor};
    const int command = TrackPopupMenuEx(menu.get(), TPM_RETURNCMD | TPM_NONOTIFY | TPM_LEFTALIGN | TPM_TOPALIGN,
                                         anchor.left, anchor.bottom, owner, &keepOff);
    return command >= kFirstOption ? command - kFirstOption : -1;
}

}  // namespace browser

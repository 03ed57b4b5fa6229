/*
 * Builds the shell's popup menu from a constant table of items and turns the chosen command back
 * into a handler call. A command identifier is kFirstCommand plus the item's position in
 * kMenuList, so CommandOf (used while building) and OnMenuCommand (used while dispatching) both
 * rest on that one list. ShowPopupMenu appends only the sub-items of kShellMenu, which is marked
 * invisible itself. TrackPopupMenu then sends the choice to the owner as WM_COMMAND.
 */
#include "shell/shell_menu.h"

#include <shellapi.h>

#include <cstring>

#include "engine/handles.h"
#include "shell/main_window.h"
#include "shell/process.h"
#include "webview/text.h"

namespace shell {
namespace {

constexpr int kPopupOffset = 3;  // the menu's corner, right of and below the cursor

// An item with visible false is left out of the built menu. A subItems array with subItemCount
// above zero turns the item into a nested popup.
struct MenuItem {
    const char* caption;  // code page 936
    void (*handler)();
    bool visible;
    bool enabled;
    bool checked;
    const MenuItem* subItems;
    int subItemCount;
};

constexpr char kSeparatorCaption[] = "-";

constexpr MenuItem kPopupItems[] = {
    {"\xB9\xD8\xD7\xA2\xB9\xAB\xD6\xDA\xBA\xC5", OnFollowSelected, true, true, false, nullptr, 0},  // 关注公众号
    {"\xBC\xD3\xBD\xBB\xC1\xF7\xC8\xBA", OnGroupSelected, true, true, false, nullptr, 0},           // 加交流群
    {"\xCD\xCB\xB3\xF6\xC8\xED\xBC\xFE", OnQuitSelected, true, true, false, nullptr, 0},            // 退出软件
};

// The window's menu list, in order: a command identifier is kFirstCommand plus the position.
constexpr MenuItem kShellMenu = {"\xB2\xCB\xB5\xA5", nullptr, false, true, false, kPopupItems, 3};  // 菜单
// Positions decide the commands: kPopupItems[2] sits at position 3, so its command is
// kFirstCommand + 3.
const MenuItem* const kMenuList[] = {&kShellMenu, &kPopupItems[0], &kPopupItems[1], &kPopupItems[2]};
constexpr UINT kMenuListSize = sizeof kMenuList / sizeof kMenuList[0];

UINT CommandOf(const MenuItem& item) {
    for (UINT position = 0; position < kMenuListSize; ++position)
        if (kMenuList[position] == &item) return kFirstCommand + position;
    // An item absent from kMenuList, such as an item in a nested list, gets command 0.
    return 0;
}

// The captions are converted from code page 936, so they read right whatever the system's
// ANSI code page is.
void AppendItems(HMENU menu, const MenuItem* items, int count) {
    for (int i = 0; i < count; ++i) {
        const MenuItem& item = items[i];
        if (!item.visible) continue;
        // A caption of exactly "-" becomes a separator, and the item's other fields are ignored.
        if (std::strcmp(item.caption, kSeparatorCaption) == 0) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
            continue;
        }
        const UINT state = (item.enabled ? 0 : MF_GRAYED) | (item.checked ? MF_CHECKED : 0);
        const text::Utf16Buffer caption = text::TextToUtf16(item.caption);
        if (item.subItemCount > 0) {
            HMENU nested = CreatePopupMenu();
            // When the nested menu cannot be created, the whole entry is left out.
            if (!nested) continue;
            AppendItems(nested, item.subItems, item.subItemCount);
            AppendMenuW(menu, MF_POPUP | MF_STRING | state, reinterpret_cast<UINT_PTR>(nested), caption.units());
        } else {
            AppendMenuW(menu, MF_STRING | state, CommandOf(item), caption.units());
        }
    }
}

}  // namespace

void ShowPopupMenu(HWND owner, std::optional<int> x, std::optional<int> y) {
    if (kShellMenu.subItemCount == 0) return;
    Menu menu(CreatePopupMenu());
    if (!menu) return;
    AppendItems(menu.get(), kShellMenu.subItems, kShellMenu.subItemCount);
    POINT at{};
    GetCursorPos(&at);
    // An absent coordinate falls back to the cursor's, shifted by kPopupOffset. With the cursor at
    // (100, 200) and no x or y given, the menu opens at (103, 203).
    at.x = x.value_or(at.x + kPopupOffset);
    at.y = y.value_or(at.y + kPopupOffset);
    // Without TPM_RETURNCMD the choice reaches owner as a WM_COMMAND message, whose wParam is what
    // OnMenuCommand decodes.
    TrackPopupMenu(menu.get(), TPM_RIGHTBUTTON, at.x, at.y, 0, owner, nullptr);
}

void OnMenuCommand(WPARAM wParam) {
    const UINT command = LOWORD(wParam);
    // Identifiers at or above kFirstSystemCommand, or below kFirstCommand, belong to no item here.
    if (command >= kFirstSystemCommand || command < kFirstCommand) return;
    const UINT position = command - kFirstCommand;
    if (position >= kMenuListSize) return;
    // kShellMenu at position 0 has no handler, so its command does nothing.
    if (kMenuList[position]->handler) kMenuList[position]->handler();
}

// ShellExecuteA's result is not checked; a URL that cannot be opened is silently ignored.
void OpenUrl(const char* url) { ShellExecuteA(OwnerWindow(), "open", url, nullptr, nullptr, SW_SHOWNORMAL); }

void OnFollowSelected() { OpenUrl(kForumUrl); }

void OnGroupSelected() { OpenUrl(kForumUrl); }

// Ends the process from inside menu handling; ExitProgram does not return.
void OnQuitSelected() { ExitProgram(0); }

}  // namespace shell

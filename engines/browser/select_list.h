// A page's drop-down list (<select>) as the system's menu: the browser draws its own list in a
// window of its own that its frames do not show, so the engine opens one of the system's.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace browser {

struct ListItem {
    std::wstring label;
    int index;  // the option's index in its list; -1 for a group's heading
    bool disabled;
    bool grouped;  // an option under a group's heading
};

// Shows the items under `anchor` (screen coordinates; the menu keeps off it), the one at
// `selected` checked, owned by `owner`, and waits for the user: the index chosen, or -1.
int ChooseFromList(HWND owner, const std::vector<ListItem>& items, int selected, const RECT& anchor);

}  // namespace browser

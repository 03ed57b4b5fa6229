// A document's accessibility tree as a screen reader is given it: the browser's nodes (its
// Accessibility domain's whole tree of the document) without those it marks ignored, whose
// children move up to the nearest node kept, and without the inline text boxes under each text;
// each node with what UI Automation asks of an element.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engines/browser/json.h"

namespace browser {

// UI Automation's control types, as its documentation numbers them.
enum class ControlType : int {
    Button = 50000,
    CheckBox = 50002,
    ComboBox = 50003,
    Edit = 50004,
    Hyperlink = 50005,
    Image = 50006,
    ListItem = 50007,
    List = 50008,
    Menu = 50009,
    MenuBar = 50010,
    MenuItem = 50011,
    ProgressBar = 50012,
    RadioButton = 50013,
    ScrollBar = 50014,
    Slider = 50015,
    Spinner = 50016,
    Tab = 50018,
    TabItem = 50019,
    Text = 50020,
    ToolBar = 50021,
    ToolTip = 50022,
    Tree = 50023,
    TreeItem = 50024,
    Group = 50026,
    DataItem = 50029,
    Document = 50030,
    Window = 50032,
    Pane = 50033,
    Table = 50036,
    Separator = 50038,
};

// What an element of a role is to UI Automation: its control type and the name a screen reader
// says for it (UI Automation's own for its types, the role's where UI Automation has none).
struct ElementKind {
    ControlType type;
    const wchar_t* localized;
};
ElementKind KindOf(const std::string& role);

enum class Toggle { None, Off, On, Mixed };
enum class Expansion { None, Collapsed, Expanded };

struct AccessibleNode {
    int id = 0;                // the browser's: stays while the node lives
    std::int64_t domNode = 0;  // the node's DOM node (its backend id), 0 for none
    std::string role;
    std::wstring name;
    std::wstring value;
    std::wstring description;
    bool focusable = false;
    bool focused = false;
    bool enabled = true;
    bool editable = false;
    bool selectable = false;
    bool selected = false;
    Toggle toggle = Toggle::None;
    Expansion expansion = Expansion::None;
    std::string live;  // "polite" or "assertive" for a live region, else empty
    int level = 0;     // a heading's, 0 for none
    // Its box in the viewport, in CSS pixels; none for a node that is not laid out.
    bool hasBox = false;
    double left = 0, top = 0, width = 0, height = 0;
    int parent = -1;            // the index of the node kept above it; -1 for the root
    std::vector<int> children;  // the indices of the nodes kept below it, in order
};

class AccessibilityTree {
public:
    // The whole tree as Accessibility.getFullAXTree answers it; empty for anything else.
    static AccessibilityTree FromFullTree(const Json* result);

    // The nodes kept, the root first and each node before its children.
    const std::vector<AccessibleNode>& nodes() const { return nodes_; }
    bool empty() const { return nodes_.empty(); }
    // The index of the node the browser calls `id`; -1 when it is not kept.
    int IndexOf(int id) const;
    // Each laid-out node's box, from DOMSnapshot.captureSnapshot's answer for the same document
    // (its first): the layout's boxes by DOM node, less the document's scroll.
    void SetBoxes(const Json* snapshot);

private:
    std::vector<AccessibleNode> nodes_;
    std::map<int, int> indices_;  // by the browser's id
};

}  // namespace browser

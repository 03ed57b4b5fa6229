/*
 * Turns the browser's protocol answers into the flat tree the provider serves. FromFullTree walks
 * the full accessibility tree depth first from its parentless entry, keeping entries that are not
 * ignored in page order, linking each to its nearest kept ancestor by index and mapping browser
 * ids to indices. SetBoxes then gives kept nodes their CSS boxes from a DOM snapshot, matched by
 * DOM node id. KindOf maps a role to a UI Automation control type and spoken name through a fixed
 * table.
 */
#include "engines/browser/accessibility_tree.h"

#include <cstdlib>
#include <set>
#include <unordered_map>

#include "engines/common/utf.h"

namespace browser {
namespace {

// Pairs a protocol role name with what KindOf answers for it.
struct RoleRow {
    const char* role;
    ElementKind kind;
};

// The browser's roles (the protocol's names: ARIA's, and the browser's own where ARIA has none).
const RoleRow kRoles[] = {
    {"button", {ControlType::Button, L"button"}},
    {"DisclosureTriangle", {ControlType::Button, L"button"}},
    {"PopUpButton", {ControlType::Button, L"button"}},
    {"link", {ControlType::Hyperlink, L"link"}},
    {"textbox", {ControlType::Edit, L"edit"}},
    {"searchbox", {ControlType::Edit, L"search box"}},
    {"TextField", {ControlType::Edit, L"edit"}},
    {"checkbox", {ControlType::CheckBox, L"check box"}},
    {"switch", {ControlType::CheckBox, L"switch"}},
    {"radio", {ControlType::RadioButton, L"radio button"}},
    {"combobox", {ControlType::ComboBox, L"combo box"}},
    {"MenuListPopup", {ControlType::List, L"list"}},
    {"MenuListOption", {ControlType::ListItem, L"list item"}},
    {"listbox", {ControlType::List, L"list"}},
    {"option", {ControlType::ListItem, L"list item"}},
    {"list", {ControlType::List, L"list"}},
    {"listitem", {ControlType::ListItem, L"list item"}},
    {"heading", {ControlType::Text, L"heading"}},
    {"paragraph", {ControlType::Group, L"paragraph"}},
    {"StaticText", {ControlType::Text, L"text"}},
    {"LabelText", {ControlType::Text, L"text"}},
    {"image", {ControlType::Image, L"image"}},
    {"img", {ControlType::Image, L"image"}},
    {"SvgRoot", {ControlType::Image, L"graphic"}},
    {"RootWebArea", {ControlType::Document, L"document"}},
    {"WebArea", {ControlType::Document, L"document"}},
    {"Iframe", {ControlType::Pane, L"frame"}},
    {"IframePresentational", {ControlType::Pane, L"frame"}},
    {"Details", {ControlType::Group, L"details"}},
    {"region", {ControlType::Group, L"region"}},
    {"navigation", {ControlType::Group, L"navigation"}},
    {"main", {ControlType::Group, L"main"}},
    {"banner", {ControlType::Group, L"banner"}},
    {"contentinfo", {ControlType::Group, L"content information"}},
    {"complementary", {ControlType::Group, L"complementary"}},
    {"article", {ControlType::Group, L"article"}},
    {"form", {ControlType::Group, L"form"}},
    {"figure", {ControlType::Group, L"figure"}},
    {"status", {ControlType::Text, L"status"}},
    {"alert", {ControlType::Text, L"alert"}},
    {"dialog", {ControlType::Pane, L"dialog"}},
    {"alertdialog", {ControlType::Pane, L"alert dialog"}},
    {"slider", {ControlType::Slider, L"slider"}},
    {"spinbutton", {ControlType::Spinner, L"spinner"}},
    {"progressbar", {ControlType::ProgressBar, L"progress bar"}},
    {"scrollbar", {ControlType::ScrollBar, L"scroll bar"}},
    {"separator", {ControlType::Separator, L"separator"}},
    {"tab", {ControlType::TabItem, L"tab item"}},
    {"tablist", {ControlType::Tab, L"tab"}},
    {"tabpanel", {ControlType::Pane, L"tab panel"}},
    {"toolbar", {ControlType::ToolBar, L"tool bar"}},
    {"tooltip", {ControlType::ToolTip, L"tool tip"}},
    {"tree", {ControlType::Tree, L"tree"}},
    {"treeitem", {ControlType::TreeItem, L"tree item"}},
    {"menu", {ControlType::Menu, L"menu"}},
    {"menubar", {ControlType::MenuBar, L"menu bar"}},
    {"menuitem", {ControlType::MenuItem, L"menu item"}},
    {"menuitemcheckbox", {ControlType::MenuItem, L"menu item"}},
    {"menuitemradio", {ControlType::MenuItem, L"menu item"}},
    {"table", {ControlType::Table, L"table"}},
    {"grid", {ControlType::Table, L"grid"}},
    {"row", {ControlType::DataItem, L"row"}},
    {"cell", {ControlType::Text, L"cell"}},
    {"gridcell", {ControlType::Text, L"cell"}},
    {"columnheader", {ControlType::Text, L"column header"}},
    {"rowheader", {ControlType::Text, L"row header"}},
};

// A node's value of the protocol (an AXValue): its `value` member, as text.
std::wstring TextOf(const Json* axValue) {
    // Strings convert from UTF-8; numbers and booleans become their JSON text, so 3 gives "3" and
    // true gives "true"; anything else gives empty text.
    const Json* value = Member(axValue, "value");
    if (!value) return {};
    if (value->is_string()) return engines::Utf8ToUtf16(value->get<std::string>());
    if (value->is_number() || value->is_boolean()) return engines::Utf8ToUtf16(value->dump());
    return {};
}

const Json* Property(const Json& node, const char* name) {
    // Properties are an array of name and value pairs; the first with the asked name wins, and its
    // AXValue is returned, not the bare value.
    const Json* properties = Member(&node, "properties");
    if (!properties || !properties->is_array()) return nullptr;
    for (const Json& property : *properties)
        if (StringOf(Member(&property, "name")) == name) return Member(&property, "value");
    return nullptr;
}

// A property's value that may be a boolean or its text ("true").
bool IsTrue(const Json* axValue) {
    const Json* value = Member(axValue, "value");
    return value && ((value->is_boolean() && value->get<bool>()) || (value->is_string() && *value == "true"));
}

Toggle ToggleOf(const Json* axValue) {
    if (!axValue) return Toggle::None;
    const Json* value = Member(axValue, "value");
    // Example: a value of "mixed" gives Mixed, true or "true" gives On, any other present value
    // gives Off, and no property at all gives None.
    if (value && value->is_string() && *value == "mixed") return Toggle::Mixed;
    return IsTrue(axValue) ? Toggle::On : Toggle::Off;
}

// The browser names its nodes with decimal numbers.
bool ParseId(const Json* value, int& id) {
    const std::string text = StringOf(value);
    // Only a whole decimal number passes: "12" gives 12, while "12a" or empty text is refused and
    // the caller skips that entry.
    if (text.empty()) return false;
    char* end = nullptr;
    const long parsed = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0') return false;
    id = static_cast<int>(parsed);
    return true;
}

// Builds a kept node from its protocol entry; tree links and boxes are set later by the callers.
AccessibleNode NodeOf(const Json& node, int id) {
    AccessibleNode made;
    made.id = id;
    made.domNode = IntegerOf(Member(&node, "backendDOMNodeId"));
    made.role = StringOf(Member(Member(&node, "role"), "value"));
    made.name = TextOf(Member(&node, "name"));
    made.value = TextOf(Member(&node, "value"));
    made.description = TextOf(Member(&node, "description"));
    made.focusable = IsTrue(Property(node, "focusable"));
    made.focused = IsTrue(Property(node, "focused"));
    // Enabled unless the entry says it is disabled, so one without the property is enabled.
    made.enabled = !IsTrue(Property(node, "disabled"));
    made.editable = !StringOf(Member(Property(node, "editable"), "value")).empty();
    const Json* selected = Property(node, "selected");
    // A node is selectable when it carries a selected property at all, true or false.
    made.selectable = selected != nullptr;
    made.selected = IsTrue(selected);
    const Json* checked = Property(node, "checked");
    made.toggle = ToggleOf(checked ? checked : Property(node, "pressed"));
    if (const Json* expanded = Property(node, "expanded"))
        made.expansion = IsTrue(expanded) ? Expansion::Expanded : Expansion::Collapsed;
    const std::string live = StringOf(Member(Property(node, "live"), "value"));
    // Other live values, such as off, leave live empty, which the provider reports as off.
    if (live == "polite" || live == "assertive") made.live = live;
    made.level = static_cast<int>(IntegerOf(Member(Property(node, "level"), "value")));
    return made;
}

}  // namespace

ElementKind KindOf(const std::string& role) {
    for (const RoleRow& row : kRoles)
        if (role == row.role) return row.kind;
    // Exact, case-sensitive scan of the table; an unknown or empty role falls back to a plain
    // group.
    return {ControlType::Group, L"group"};
}

AccessibilityTree AccessibilityTree::FromFullTree(const Json* result) {
    AccessibilityTree tree;
    const Json* nodes = Member(result, "nodes");
    if (!nodes || !nodes->is_array()) return tree;
    std::unordered_map<std::string, const Json*> byId;
    const Json* root = nullptr;
    for (const Json& node : *nodes) {
        const std::string id = StringOf(Member(&node, "nodeId"));
        if (id.empty()) continue;
        // emplace keeps the first entry for a duplicated id; entries without an id can be neither
        // found nor walked.
        byId.emplace(id, &node);
        // The root is the first entry with no parentId; without one the tree stays empty.
        if (!root && StringOf(Member(&node, "parentId")).empty()) root = &node;
    }
    if (!root) return tree;

    // Depth first, each node met once: a browser's list is a tree, but nothing here trusts it.
    std::set<const Json*> met;
    // Pairs an entry with the index of its nearest kept ancestor, -1 above the first kept node.
    struct Step {
        const Json* node;
        int keptParent;
    };
    std::vector<Step> pending{{root, -1}};
    while (!pending.empty()) {
        const Step step = pending.back();
        pending.pop_back();
        const Json& node = *step.node;
        int id = 0;
        // A second meeting of the same entry, as in a cycle, or an id that is not a decimal number
        // is skipped with everything below it, since its children are never pushed.
        if (!met.insert(step.node).second || !ParseId(Member(&node, "nodeId"), id)) continue;
        // Inline text boxes are dropped together with their subtrees.
        if (StringOf(Member(Member(&node, "role"), "value")) == "InlineTextBox") continue;
        int parent = step.keptParent;
        // Ignored entries are not kept, but their children still attach to the kept ancestor: a
        // document at index 0 holding an ignored div around a paragraph gives the paragraph parent
        // 0.
        if (!BoolOf(Member(&node, "ignored"))) {
            AccessibleNode kept = NodeOf(node, id);
            kept.parent = step.keptParent;
            // The new node's index is the vector's size before the push, so the first kept node is
            // index 0, the one the provider treats as the root.
            parent = static_cast<int>(tree.nodes_.size());
            if (step.keptParent >= 0) tree.nodes_[step.keptParent].children.push_back(parent);
            tree.indices_.emplace(id, parent);
            tree.nodes_.push_back(std::move(kept));
        }
        const Json* children = Member(&node, "childIds");
        if (!children || !children->is_array()) continue;
        // Reversed onto the stack, so that they come off it in the page's order.
        for (auto child = children->rbegin(); child != children->rend(); ++child) {
            const auto found = byId.find(StringOf(&*child));
            if (found != byId.end()) pending.push_back({found->second, parent});
        }
    }
    return tree;
}

void AccessibilityTree::SetBoxes(const Json* snapshot) {
    const Json* documents = Member(snapshot, "documents");
    if (!documents || !documents->is_array() || documents->empty()) return;
    const Json& document = documents->front();
    const Json* domNodes = Member(Member(&document, "nodes"), "backendNodeId");
    const Json* laidOut = Member(Member(&document, "layout"), "nodeIndex");
    const Json* bounds = Member(Member(&document, "layout"), "bounds");
    // layout.nodeIndex[i] names an entry of nodes.backendNodeId, and layout.bounds[i] is that
    // entry's box; missing arrays leave every node as it was.
    if (!domNodes || !laidOut || !bounds || !domNodes->is_array() || !laidOut->is_array() || !bounds->is_array())
        return;
    // Boxes come in document coordinates; subtracting the scroll offset moves them into the
    // viewport, so x 500 with scrollOffsetX 200 gives left 300.
    const double scrollX = NumberOf(Member(&document, "scrollOffsetX"));
    const double scrollY = NumberOf(Member(&document, "scrollOffsetY"));
    std::unordered_map<std::int64_t, const Json*> boxes;  // by DOM node: a node's first box
    for (std::size_t i = 0; i < laidOut->size() && i < bounds->size(); ++i) {
        // Negative or out-of-range indices and boxes that are not four values are skipped; emplace
        // keeps a DOM node's first box when it has several.
        const std::int64_t index = IntegerOf(&(*laidOut)[i], -1);
        if (index < 0 || static_cast<std::size_t>(index) >= domNodes->size()) continue;
        const Json& box = (*bounds)[i];
        if (box.is_array() && box.size() == 4) boxes.emplace(IntegerOf(&(*domNodes)[index]), &box);
    }
    for (AccessibleNode& node : nodes_) {
        // A DOM node id of 0 counts as none; hasBox is set again for every node, so one missing
        // from this snapshot has no box.
        const auto found = node.domNode ? boxes.find(node.domNode) : boxes.end();
        node.hasBox = found != boxes.end();
        if (!node.hasBox) continue;
        const Json& box = *found->second;
        node.left = NumberOf(&box[0]) - scrollX;
        node.top = NumberOf(&box[1]) - scrollY;
        node.width = NumberOf(&box[2]);
        node.height = NumberOf(&box[3]);
    }
}

int AccessibilityTree::IndexOf(int id) const {
    // -1 for an id that was never kept, which the provider reads as a node that is gone.
    const auto found = indices_.find(id);
    return found == indices_.end() ? -1 : found->second;
}

}  // namespace browser

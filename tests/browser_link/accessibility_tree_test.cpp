// A document's accessibility tree as the browser's Accessibility domain gives it, made into what a
// screen reader is given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/browser/accessibility_tree.h"

namespace browser {
namespace {

// A node of Accessibility.getFullAXTree's answer.
Json Node(const std::string& id, const std::string& role, const std::string& parent, std::vector<std::string> children,
          Json more = Json::object()) {
    Json node = {
        {"nodeId", id}, {"ignored", false}, {"role", {{"type", "role"}, {"value", role}}}, {"childIds", children}};
    if (!parent.empty()) node["parentId"] = parent;
    for (const auto& [key, value] : more.items()) node[key] = value;
    return node;
}

Json Value(const char* type, Json value) { return {{"type", type}, {"value", std::move(value)}}; }
Json Property(const char* name, Json value) { return {{"name", name}, {"value", std::move(value)}}; }

// A page: a heading, a paragraph in an ignored wrapper, a button, a check box, a text field and a
// live region, each text with its inline box.
Json Page() {
    Json nodes = Json::array();
    nodes.push_back(Node("1", "RootWebArea", "", {"2"}, {{"name", Value("computedString", "Fixture")}}));
    nodes.push_back(Node("2", "generic", "1", {"3", "6", "9", "10", "11", "12"}, {{"ignored", true}}));
    nodes.push_back(
        Node("3", "heading", "2", {"4"},
             {{"name", Value("computedString", "Über")}, {"properties", {Property("level", Value("integer", 2))}}}));
    nodes.push_back(Node("4", "StaticText", "3", {"5"}, {{"name", Value("computedString", "Über")}}));
    nodes.push_back(Node("5", "InlineTextBox", "4", {}, {{"name", Value("computedString", "Über")}}));
    nodes.push_back(Node("6", "none", "2", {"7"}, {{"ignored", true}}));
    nodes.push_back(Node("7", "paragraph", "6", {"8"}, {{"backendDOMNodeId", 41}}));
    nodes.push_back(Node("8", "StaticText", "7", {}, {{"name", Value("computedString", "Words")}}));
    nodes.push_back(Node("9", "button", "2", {},
                         {{"name", Value("computedString", "Go")},
                          {"description", Value("computedString", "Goes")},
                          {"properties",
                           {Property("focusable", Value("booleanOrUndefined", true)),
                            Property("focused", Value("booleanOrUndefined", true))}}}));
    nodes.push_back(
        Node("10", "checkbox", "2", {},
             {{"name", Value("computedString", "Both")},
              {"properties",
               {Property("checked", Value("tristate", "mixed")), Property("disabled", Value("boolean", true))}}}));
    nodes.push_back(Node("11", "textbox", "2", {},
                         {{"name", Value("computedString", "Field")},
                          {"value", Value("string", "typed")},
                          {"properties", {Property("editable", Value("token", "plaintext"))}}}));
    nodes.push_back(Node("12", "status", "2", {}, {{"properties", {Property("live", Value("token", "polite"))}}}));
    return {{"nodes", nodes}};
}

TEST(AccessibilityTree, IgnoredNodesGiveTheirChildrenUpAndInlineBoxesGo) {
    const Json page = Page();
    const AccessibilityTree tree = AccessibilityTree::FromFullTree(&page);
    std::vector<std::string> roles;
    for (const AccessibleNode& node : tree.nodes()) roles.push_back(node.role);
    const std::vector<std::string> expected = {"RootWebArea", "heading",  "StaticText", "paragraph", "StaticText",
                                               "button",      "checkbox", "textbox",    "status"};
    EXPECT_EQ(roles, expected);
    const AccessibleNode& root = tree.nodes()[0];
    EXPECT_EQ(root.parent, -1);
    std::vector<int> rootChildren;
    for (const int child : root.children) rootChildren.push_back(tree.nodes()[child].id);
    EXPECT_EQ(rootChildren, (std::vector<int>{3, 7, 9, 10, 11, 12}));
    const AccessibleNode& paragraph = tree.nodes()[tree.IndexOf(7)];
    EXPECT_EQ(paragraph.parent, 0);
    EXPECT_EQ(paragraph.domNode, 41);
    ASSERT_EQ(paragraph.children.size(), 1u);
    EXPECT_EQ(tree.nodes()[paragraph.children[0]].name, L"Words");
    EXPECT_EQ(tree.IndexOf(2), -1);  // ignored
    EXPECT_EQ(tree.IndexOf(5), -1);  // an inline box
}

TEST(AccessibilityTree, EachNodeCarriesWhatAnElementIsAsked) {
    const Json page = Page();
    const AccessibilityTree tree = AccessibilityTree::FromFullTree(&page);
    const auto node = [&](int id) -> const AccessibleNode& { return tree.nodes()[tree.IndexOf(id)]; };
    EXPECT_EQ(node(3).name, L"\u00dcber");
    EXPECT_EQ(node(3).level, 2);
    EXPECT_EQ(node(9).description, L"Goes");
    EXPECT_TRUE(node(9).focusable);
    EXPECT_TRUE(node(9).focused);
    EXPECT_TRUE(node(9).enabled);
    EXPECT_EQ(node(10).toggle, Toggle::Mixed);
    EXPECT_FALSE(node(10).enabled);
    EXPECT_FALSE(node(10).focusable);
    EXPECT_EQ(node(11).value, L"typed");
    EXPECT_TRUE(node(11).editable);
    EXPECT_EQ(node(11).toggle, Toggle::None);
    EXPECT_EQ(node(12).live, "polite");
    EXPECT_EQ(node(9).live, "");
}

// Whatever the browser sends, the tree is a tree: a node listed twice, a child that names its own
// ancestor, a child that is not there, and answers that are no tree at all.
TEST(AccessibilityTree, AnythingButATreeGivesATreeOrNothing) {
    Json looped = {{"nodes",
                    {Node("1", "RootWebArea", "", {"2", "2", "9"}), Node("2", "button", "1", {"1"}),
                     Node("x", "button", "1", {})}}};
    const AccessibilityTree tree = AccessibilityTree::FromFullTree(&looped);
    ASSERT_EQ(tree.nodes().size(), 2u);
    EXPECT_EQ(tree.nodes()[0].children, std::vector<int>{1});
    EXPECT_TRUE(tree.nodes()[1].children.empty());
    for (const Json& answer : {Json(), Json::object(), Json({{"nodes", 3}}), Json({{"nodes", Json::array()}})})
        EXPECT_TRUE(AccessibilityTree::FromFullTree(&answer).empty()) << answer.dump();
    EXPECT_TRUE(AccessibilityTree::FromFullTree(nullptr).empty());
}

TEST(AccessibilityTree, RolesBecomeControlTypesAndTheirSpokenNames) {
    struct Case {
        const char* role;
        ControlType type;
        const wchar_t* localized;
    };
    const Case cases[] = {
        {"button", ControlType::Button, L"button"},        {"link", ControlType::Hyperlink, L"link"},
        {"textbox", ControlType::Edit, L"edit"},           {"checkbox", ControlType::CheckBox, L"check box"},
        {"combobox", ControlType::ComboBox, L"combo box"}, {"MenuListOption", ControlType::ListItem, L"list item"},
        {"heading", ControlType::Text, L"heading"},        {"image", ControlType::Image, L"image"},
        {"SvgRoot", ControlType::Image, L"graphic"},       {"RootWebArea", ControlType::Document, L"document"},
        {"Iframe", ControlType::Pane, L"frame"},           {"generic", ControlType::Group, L"group"},
        {"no such role", ControlType::Group, L"group"},
    };
    for (const Case& c : cases) {
        const ElementKind kind = KindOf(c.role);
        EXPECT_EQ(kind.type, c.type) << c.role;
        EXPECT_STREQ(kind.localized, c.localized) << c.role;
    }
}

}  // namespace
}  // namespace browser

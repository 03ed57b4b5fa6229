// A document's accessibility tree as the browser's Accessibility domain gives it, made into what a
// screen reader is given.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engines/browser/accessibility_tree.h"
#include "tests/browser_link/accessibility_fixture.h"

namespace browser {
namespace {

// The fixture's generic node 2 and "none" node 6 are ignored, so they are dropped and their
// children move up to the nearest kept ancestor; the inline text box 5 is dropped outright. What
// remains keeps the fixture's depth-first order.
TEST(AccessibilityTree, IgnoredNodesGiveTheirChildrenUpAndInlineBoxesGo) {
    const Json page = fixture::Page();
    const AccessibilityTree tree = AccessibilityTree::FromFullTree(&page);
    std::vector<std::string> roles;
    for (const AccessibleNode& node : tree.nodes()) roles.push_back(node.role);
    const std::vector<std::string> expected = {"RootWebArea", "heading",  "StaticText", "paragraph", "StaticText",
                                               "button",      "checkbox", "textbox",    "status"};
    EXPECT_EQ(roles, expected);
    const AccessibleNode& root = tree.nodes()[0];
    EXPECT_EQ(root.parent, -1);
    std::vector<int> rootChildren;
    // `children` holds indexes into `nodes()`, not browser ids, so each is mapped back through
    // `.id` before comparing.
    for (const int child : root.children) rootChildren.push_back(tree.nodes()[child].id);
    // Id 7 stands among the root's children because both wrappers above it, 6 and 2, are gone.
    EXPECT_EQ(rootChildren, (std::vector<int>{3, 7, 9, 10, 11, 12}));
    const AccessibleNode& paragraph = tree.nodes()[tree.IndexOf(7)];
    // The parent is the root's index 0, not the dropped wrapper 6.
    EXPECT_EQ(paragraph.parent, 0);
    // Taken from the node's backendDOMNodeId; SetBoxes later matches boxes by it.
    EXPECT_EQ(paragraph.domNode, 41);
    ASSERT_EQ(paragraph.children.size(), 1u);
    EXPECT_EQ(tree.nodes()[paragraph.children[0]].name, L"Words");
    EXPECT_EQ(tree.IndexOf(2), -1);  // ignored
    EXPECT_EQ(tree.IndexOf(5), -1);  // an inline box
}

// Each field comes from the fixture's node: the heading's level from its "level" property, "mixed"
// tristate to Toggle::Mixed, "disabled" true to enabled false, the "plaintext" editable token to
// editable true. A node lacking a property gets false, Toggle::None or an empty live setting.
TEST(AccessibilityTree, EachNodeCarriesWhatAnElementIsAsked) {
    const Json page = fixture::Page();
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
    // The root lists "2" twice and a "9" that is absent, node 2 names the root as its child, and
    // node "x" names the root as parent but the root does not list it.
    Json looped = {{"nodes",
                    {fixture::Node("1", "RootWebArea", "", {"2", "2", "9"}), fixture::Node("2", "button", "1", {"1"}),
                     fixture::Node("x", "button", "1", {})}}};
    const AccessibilityTree tree = AccessibilityTree::FromFullTree(&looped);
    // Only the root and one copy of node 2 are kept: the duplicate, the missing child, the loop
    // back and the unlisted "x" all go.
    ASSERT_EQ(tree.nodes().size(), 2u);
    EXPECT_EQ(tree.nodes()[0].children, std::vector<int>{1});
    EXPECT_TRUE(tree.nodes()[1].children.empty());
    // No object, no "nodes", a "nodes" that is no array, and an empty array each give an empty
    // tree.
    for (const Json& answer : {Json(), Json::object(), Json({{"nodes", 3}}), Json({{"nodes", Json::array()}})})
        EXPECT_TRUE(AccessibilityTree::FromFullTree(&answer).empty()) << answer.dump();
    EXPECT_TRUE(AccessibilityTree::FromFullTree(nullptr).empty());
}

// Boxes come by DOM node from the layout's snapshot, in the viewport (less the document's scroll).
TEST(AccessibilityTree, LaidOutNodesGetTheirBoxesInTheViewport) {
    const Json page = fixture::Page();
    AccessibilityTree tree = AccessibilityTree::FromFullTree(&page);
    const Json snapshot = fixture::Snapshot();
    tree.SetBoxes(&snapshot);
    // The snapshot's layout index 1 is backend node 41, this paragraph; its bounds {10, 20, 100,
    // 30} less the scroll of 5 give a top of 15.
    const AccessibleNode& paragraph = tree.nodes()[tree.IndexOf(7)];
    ASSERT_TRUE(paragraph.hasBox);
    EXPECT_EQ(std::vector<double>({paragraph.left, paragraph.top, paragraph.width, paragraph.height}),
              std::vector<double>({10, 15, 100, 30}));
    EXPECT_TRUE(tree.nodes()[tree.IndexOf(9)].hasBox);
    // Node 10 carries no backendDOMNodeId, so no layout entry can match it; the snapshot's box for
    // node 43 matches no kept node.
    EXPECT_FALSE(tree.nodes()[tree.IndexOf(10)].hasBox);  // no DOM node named
    // A null answer, no documents, and a document whose "nodes" is no object each leave the boxes
    // already set in place.
    for (const Json& answer : {Json(), Json({{"documents", Json::array()}}), Json({{"documents", {{{"nodes", 1}}}}})})
        tree.SetBoxes(&answer);  // nothing it can read changes nothing
    EXPECT_TRUE(tree.nodes()[tree.IndexOf(7)].hasBox);
}

// KindOf maps a role to its control type and spoken name; the spoken name may differ from the
// type's, as a heading is Text yet "heading". An unknown role falls back to Group, as "generic"
// does.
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

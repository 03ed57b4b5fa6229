// The page's elements as UI Automation's core calls them, on a window of the test's own: the tree
// a client walks, what each element says of itself, and elements whose node or view is gone.
#include <windows.h>
#include <gtest/gtest.h>
#include <oleauto.h>
#include <uiautomationclient.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "engine/handles.h"
#include "engines/browser/accessibility_provider.h"
#include "engines/common/utf.h"
#include "tests/browser_link/accessibility_fixture.h"
#include "tests/child_process.h"

namespace browser {
namespace {

using Fragment = ComPtr<IRawElementProviderFragment>;

std::shared_ptr<const AccessibilityTree> TreeOf(const Json& answer) {
    return std::make_shared<const AccessibilityTree>(AccessibilityTree::FromFullTree(&answer));
}

// A property as text: "text", an integer, "true"/"false", "-" when the element gives none, or the
// failure's code.
std::string PropertyOf(IUnknown* element, PROPERTYID property) {
    ComPtr<IRawElementProviderSimple> simple;
    if (FAILED(element->QueryInterface(IID_IRawElementProviderSimple, reinterpret_cast<void**>(simple.out()))))
        return "no element";
    VARIANT value;
    const HRESULT result = simple->GetPropertyValue(property, &value);
    if (FAILED(result)) return "failed " + std::to_string(static_cast<unsigned long>(result));
    std::string text = "-";
    if (value.vt == VT_BSTR) text = engines::Utf16ToUtf8(std::wstring(value.bstrVal, SysStringLen(value.bstrVal)));
    if (value.vt == VT_I4) text = std::to_string(value.lVal);
    if (value.vt == VT_BOOL) text = value.boolVal ? "true" : "false";
    VariantClear(&value);
    return text;
}

std::string Describe(IUnknown* element) {
    return PropertyOf(element, UIA_ControlTypePropertyId) + " " +
           PropertyOf(element, UIA_LocalizedControlTypePropertyId) + " " + PropertyOf(element, UIA_NamePropertyId);
}

// Every element under `element`, first child and next siblings, as a client walks the tree.
void Walk(IRawElementProviderFragment* element, int depth, std::vector<std::string>& seen) {
    seen.push_back(std::string(depth * 2, ' ') + Describe(element));
    Fragment child;
    ASSERT_EQ(element->Navigate(NavigateDirection_FirstChild, child.out()), S_OK);
    while (child) {
        Walk(child.get(), depth + 1, seen);
        Fragment next;
        ASSERT_EQ(child->Navigate(NavigateDirection_NextSibling, next.out()), S_OK);
        child = std::move(next);
    }
}

class AccessibilityProvider : public testing::Test {
protected:
    void SetUp() override {
        window_.reset(CreateWindowExW(0, L"STATIC", L"view", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                                      GetModuleHandleW(nullptr), nullptr));
        ASSERT_TRUE(window_);
        view_ = std::make_shared<AccessibleView>(window_.get());
        view_->SetTree(TreeOf(fixture::Page()));
        MakeRootProvider(view_, root_.out());
        ASSERT_TRUE(root_);
        ASSERT_EQ(root_->QueryInterface(IID_IRawElementProviderFragment, reinterpret_cast<void**>(rootFragment_.out())),
                  S_OK);
    }
    // The element of the root's `index`th child.
    Fragment Child(int index) {
        Fragment child;
        EXPECT_EQ(rootFragment_->Navigate(NavigateDirection_FirstChild, child.out()), S_OK);
        for (int i = 0; i < index && child; ++i) {
            Fragment next;
            EXPECT_EQ(child->Navigate(NavigateDirection_NextSibling, next.out()), S_OK);
            child = std::move(next);
        }
        return child;
    }

    Window window_;
    std::shared_ptr<AccessibleView> view_;
    ComPtr<IRawElementProviderSimple> root_;
    Fragment rootFragment_;
};

TEST_F(AccessibilityProvider, AClientWalkingTheTreeMeetsEveryNodeKept) {
    std::vector<std::string> seen;
    Walk(rootFragment_.get(), 0, seen);
    const std::vector<std::string> expected = {
        "50030 document Fixture",
        "  50020 heading \xc3\x9c"
        "ber",
        "    50020 text \xc3\x9c"
        "ber",
        "  50026 paragraph -",
        "    50020 text Words",
        "  50000 button Go",
        "  50002 check box Both",
        "  50004 edit Field",
        "  50020 status -",
    };
    EXPECT_EQ(seen, expected);
}

TEST_F(AccessibilityProvider, TheRootStandsForTheWindow) {
    ComPtr<IRawElementProviderSimple> host;
    EXPECT_EQ(root_->get_HostRawElementProvider(host.out()), S_OK);
    EXPECT_TRUE(host);
    SAFEARRAY* id = reinterpret_cast<SAFEARRAY*>(1);
    EXPECT_EQ(rootFragment_->GetRuntimeId(&id), S_OK);
    EXPECT_EQ(id, nullptr);  // the window's
    Fragment parent;
    EXPECT_EQ(rootFragment_->Navigate(NavigateDirection_Parent, parent.out()), S_OK);
    EXPECT_FALSE(parent);
    ComPtr<IRawElementProviderFragmentRoot> asRoot;
    EXPECT_EQ(
        rootFragment_->QueryInterface(IID_IRawElementProviderFragmentRoot, reinterpret_cast<void**>(asRoot.out())),
        S_OK);
    // A child leads back to it, and is no root itself.
    const Fragment heading = Child(0);
    ASSERT_TRUE(heading);
    EXPECT_EQ(heading->Navigate(NavigateDirection_Parent, parent.out()), S_OK);
    ASSERT_TRUE(parent);
    EXPECT_EQ(Describe(parent.get()), "50030 document Fixture");
    EXPECT_EQ(heading->QueryInterface(IID_IRawElementProviderFragmentRoot, reinterpret_cast<void**>(asRoot.out())),
              E_NOINTERFACE);
    ComPtr<IRawElementProviderSimple> none;
    ComPtr<IRawElementProviderSimple> childSimple;
    heading->QueryInterface(IID_IRawElementProviderSimple, reinterpret_cast<void**>(childSimple.out()));
    EXPECT_EQ(childSimple->get_HostRawElementProvider(none.out()), S_OK);
    EXPECT_FALSE(none);
}

TEST_F(AccessibilityProvider, EachElementSaysWhatItsNodeIs) {
    struct Case {
        int child;
        PROPERTYID property;
        const char* expected;
    };
    const Case cases[] = {
        {0, UIA_HeadingLevelPropertyId, "80052"},  // level 2
        {2, UIA_IsKeyboardFocusablePropertyId, "true"},
        {2, UIA_HasKeyboardFocusPropertyId, "true"},
        {2, UIA_HelpTextPropertyId, "Goes"},
        {2, UIA_FullDescriptionPropertyId, "Goes"},
        {2, UIA_IsEnabledPropertyId, "true"},
        {2, UIA_HeadingLevelPropertyId, "80050"},  // none
        {3, UIA_IsEnabledPropertyId, "false"},
        {3, UIA_HasKeyboardFocusPropertyId, "false"},
        {4, UIA_ValueValuePropertyId, "typed"},
        {5, UIA_LiveSettingPropertyId, "1"},  // polite
        {2, UIA_LiveSettingPropertyId, "0"},
        {2, UIA_IsControlElementPropertyId, "true"},
        {2, UIA_AutomationIdPropertyId, "-"},
    };
    for (const Case& c : cases) {
        const Fragment element = Child(c.child);
        ASSERT_TRUE(element) << c.child;
        EXPECT_EQ(PropertyOf(element.get(), c.property), c.expected) << c.child << " " << c.property;
    }
    ComPtr<IRawElementProviderFragment> focused;
    ComPtr<IRawElementProviderFragmentRoot> asRoot;
    rootFragment_->QueryInterface(IID_IRawElementProviderFragmentRoot, reinterpret_cast<void**>(asRoot.out()));
    ASSERT_EQ(asRoot->GetFocus(focused.out()), S_OK);
    ASSERT_TRUE(focused);
    EXPECT_EQ(Describe(focused.get()), "50000 button Go");
}

// Boxes on the screen: the node's CSS box at the view's scale, from the window's client area; a
// node with no box, or one outside the window, is off the screen.
TEST_F(AccessibilityProvider, BoxesLieWhereTheWindowShowsThem) {
    SetWindowPos(window_.get(), nullptr, 100, 50, 200, 100, SWP_NOZORDER | SWP_NOACTIVATE);
    const Json page = fixture::Page();
    const Json snapshot = fixture::Snapshot();
    AccessibilityTree tree = AccessibilityTree::FromFullTree(&page);
    tree.SetBoxes(&snapshot);
    view_->SetTree(std::make_shared<const AccessibilityTree>(std::move(tree)), 2.0);
    const auto boxOf = [](IRawElementProviderFragment* element) {
        UiaRect box{};
        EXPECT_EQ(element->get_BoundingRectangle(&box), S_OK);
        return std::vector<double>{box.left, box.top, box.width, box.height};
    };
    EXPECT_EQ(boxOf(rootFragment_.get()), (std::vector<double>{100, 50, 200, 100}));
    EXPECT_EQ(boxOf(Child(1).get()), (std::vector<double>{120, 80, 200, 60}));  // the paragraph
    EXPECT_EQ(PropertyOf(Child(1).get(), UIA_IsOffscreenPropertyId), "false");
    EXPECT_EQ(boxOf(Child(2).get()), (std::vector<double>{120, 160, 80, 40}));  // the button, below the window
    EXPECT_EQ(PropertyOf(Child(2).get(), UIA_IsOffscreenPropertyId), "true");
    EXPECT_EQ(boxOf(Child(3).get()), (std::vector<double>{0, 0, 0, 0}));  // not laid out
    EXPECT_EQ(PropertyOf(Child(3).get(), UIA_IsOffscreenPropertyId), "true");
}

// A runtime id stays the node's: the same from every element of it, another for another node.
TEST_F(AccessibilityProvider, RuntimeIdsAreTheNodesOwn) {
    const auto idOf = [](IRawElementProviderFragment* element) {
        SAFEARRAY* id = nullptr;
        std::vector<int> parts;
        if (element->GetRuntimeId(&id) != S_OK || !id) return parts;
        for (LONG i = 0; i < 2; ++i) {
            int part = 0;
            SafeArrayGetElement(id, &i, &part);
            parts.push_back(part);
        }
        SafeArrayDestroy(id);
        return parts;
    };
    const Fragment button = Child(2);
    const Fragment again = Child(2);
    EXPECT_EQ(idOf(button.get()), (std::vector<int>{3, 9}));
    EXPECT_EQ(idOf(again.get()), idOf(button.get()));
    EXPECT_EQ(idOf(Child(3).get()), (std::vector<int>{3, 10}));
}

// A client may hold an element long after its node went (another document) or its view did.
TEST_F(AccessibilityProvider, ElementsOfWhatIsGoneAreNotAvailable) {
    const Fragment button = Child(2);
    const Json other = {
        {"nodes", {fixture::Node("1", "RootWebArea", "", {"20"}), fixture::Node("20", "link", "1", {})}}};
    view_->SetTree(TreeOf(other));
    const std::string gone = "failed " + std::to_string(static_cast<unsigned long>(kElementNotAvailable));
    EXPECT_EQ(PropertyOf(button.get(), UIA_NamePropertyId), gone);
    Fragment next;
    EXPECT_EQ(button->Navigate(NavigateDirection_NextSibling, next.out()), kElementNotAvailable);
    std::vector<std::string> seen;
    Walk(rootFragment_.get(), 0, seen);
    EXPECT_EQ(seen, (std::vector<std::string>{"50030 document -", "  50005 link -"}));

    view_->Disconnect();
    EXPECT_EQ(PropertyOf(root_.get(), UIA_ControlTypePropertyId), gone);
    EXPECT_EQ(rootFragment_->Navigate(NavigateDirection_FirstChild, next.out()), kElementNotAvailable);
    ComPtr<IRawElementProviderSimple> host;
    EXPECT_EQ(root_->get_HostRawElementProvider(host.out()), kElementNotAvailable);
}

// Before the page has a tree the window still has its root: an empty document.
TEST_F(AccessibilityProvider, WithoutATreeTheRootIsAnEmptyDocument) {
    view_->SetTree(nullptr);
    std::vector<std::string> seen;
    Walk(rootFragment_.get(), 0, seen);
    EXPECT_EQ(seen, std::vector<std::string>{"50030 document -"});
}

// A view's window on a thread of its own, serving UI Automation as the view's thread does, until
// the window's accessibility is ended (the view went) and then the thread.
class ServedWindow {
public:
    static constexpr UINT kEndAccessibility = WM_APP + 1;
    explicit ServedWindow(std::shared_ptr<const AccessibilityTree> tree) {
        Handle made(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        thread_ = std::thread([this, tree, made = made.get()] {
            Window window(CreateWindowExW(0, L"STATIC", L"view", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                                          GetModuleHandleW(nullptr), nullptr));
            auto view = std::make_shared<AccessibleView>(window.get());
            view->SetTree(tree);
            auto accessible = std::make_unique<AccessibleWindow>(view, nullptr);
            MSG message;
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);  // the thread's queue, before anyone posts
            window_ = window.get();
            threadId_ = GetCurrentThreadId();
            SetEvent(made);
            while (GetMessageW(&message, nullptr, 0, 0) > 0) {
                if (message.message == kEndAccessibility) {
                    accessible.reset();
                    SetEvent(reinterpret_cast<HANDLE>(message.lParam));
                }
                DispatchMessageW(&message);
            }
        });
        WaitForSingleObject(made.get(), 10000);
    }
    ~ServedWindow() {
        PostThreadMessageW(threadId_, WM_QUIT, 0, 0);
        thread_.join();
    }
    HWND window() const { return window_; }
    void EndAccessibility() {
        Handle ended(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        PostThreadMessageW(threadId_, kEndAccessibility, 0, reinterpret_cast<LPARAM>(ended.get()));
        WaitForSingleObject(ended.get(), 10000);
    }

private:
    std::thread thread_;
    HWND window_ = nullptr;
    DWORD threadId_ = 0;
};

// Wine's client from another process, as a screen reader reaches the window: it finds the page's
// tree, with each element's control type and name; once the view is gone, no tree.
TEST(AccessibleWindow, AClientInAnotherProcessReadsThePageUntilTheViewGoes) {
    ServedWindow served(TreeOf(fixture::Page()));
    ASSERT_TRUE(served.window());
    const std::wstring client = ProgramDirectory() + L"uia_client.exe";
    const std::wstring window = std::to_wstring(reinterpret_cast<std::uintptr_t>(served.window()));
    ChildRun run = RunChild(client, window, ProgramDirectory(), 30000);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.output,
              "50030 document Fixture\n"
              "  50020 heading \xc3\x9c"
              "ber\n"
              "    50020 text \xc3\x9c"
              "ber\n"
              "  50026 paragraph -\n"
              "    50020 text Words\n"
              "  50000 button Go\n"
              "  50002 check box Both\n"
              "  50004 edit Field\n"
              "  50020 status -\n");

    served.EndAccessibility();
    run = RunChild(client, window, ProgramDirectory(), 30000);
    ASSERT_TRUE(run.finished) << run.output;
    EXPECT_EQ(run.output.rfind("no tree ", 0), 0u) << run.output;
}

}  // namespace
}  // namespace browser

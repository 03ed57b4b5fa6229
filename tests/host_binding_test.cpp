// Binding a view to a window and unbinding it again, seen in the engine's log and on the window.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/fresh_process.h"
#include "tests/import_patch.h"
#include "tests/test_support.h"
#include "webview/internal.h"
#include "webview/webview_host.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Fixture that gives each test a fresh 300 by 200 window and an unbound host. Each test sees only
// the engine calls it causes, because the log is cleared after the engine is started.
class HostBinding : public ::testing::Test {
protected:
    // The engine is started before the log is cleared, so its start-up calls never reach a test's
    // log. Canned answers are cleared too, so an answer such as "0" for wkeCreateWebView cannot
    // carry into the next test.
    void SetUp() override {
        webview::EnsureEngineStarted();
        standinClearAnswers();
        standinClearLog();
    }
    // Unbinds while the window member still exists, since members are destroyed only after
    // TearDown. On a host already unbound, or never bound, UnbindWindow makes no engine call, as
    // the end of UnbindRestoresTheWindowAndDestroysTheView shows.
    void TearDown() override {
        host.UnbindWindow();
        standinClearAnswers();
    }

    // The current view handle written as the log writes it. After an unbind the handle is null, so
    // tests that check unbinding copy it first.
    std::string V() { return Id(host.GetViewHandle()); }
    // The callback the engine holds for the view's wkeOnPaintUpdated subscription, written as the
    // log writes it; the null argument means the subscription's user value is not wanted.
    std::string PaintThunk() { return Id(standinSubscription(host.GetViewHandle(), "wkeOnPaintUpdated", nullptr)); }

    // The 300 and 200 are the size that the first bind hands wkeResize.
    TestWindow window{100, 100, 300, 200};
    // Declared after the window, so the host is destroyed before it.
    WebViewHost host;
};

// Pins the exact order of a transparent bind. The view is created and given the window under
// "kxhWnd" and as its handle before the paint callback is subscribed and stored under
// "kxOnPaintUpdate". Transparency is set before the window's previous procedure is stored under
// "kxOldPorc", and the resize comes last.
TEST_F(HostBinding, BindMakesItsEngineCallsInOrder) {
    const std::string H = Id(window.get());
    ASSERT_TRUE(host.BindWindow(window.get(), true));
    EXPECT_THAT(EngineLog(), ElementsAre("wkeIsInitialize()", "wkeCreateWebView()",
                                         "wkeSetUserKeyValue(" + V() + ", \"kxhWnd\", " + H + ")",
                                         "wkeSetHandle(" + V() + ", " + H + ")",
                                         "wkeOnPaintUpdated(" + V() + ", " + PaintThunk() + ", " + H + ")",
                                         "wkeSetUserKeyValue(" + V() + ", \"kxOnPaintUpdate\", " + PaintThunk() + ")",
                                         "wkeSetTransparent(" + V() + ", true)",
                                         "wkeSetUserKeyValue(" + V() + ", \"kxOldPorc\", " +
                                             Id(reinterpret_cast<void*>(TestWindow::Procedure())) + ")",
                                         "wkeResize(" + V() + ", 300, 200)"));
}

// After a transparent bind the window has the layered extended style, HostWndProc as its procedure
// and a "wkeEThis" property pointing at the host, and the host reports the window.
TEST_F(HostBinding, BindLeavesTheWindowLayeredSubclassedAndMarked) {
    ASSERT_TRUE(host.BindWindow(window.get(), true));
    EXPECT_TRUE(GetWindowLongW(window.get(), GWL_EXSTYLE) & WS_EX_LAYERED);
    EXPECT_EQ(GetWindowLongPtrW(window.get(), GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(webview::HostWndProc));
    EXPECT_EQ(GetPropA(window.get(), "wkeEThis"), static_cast<HANDLE>(&host));
    EXPECT_EQ(host.GetHostWindow(), window.get());
}

TEST_F(HostBinding, LayeredStyleComesBeforeSubclassingAndTheFirstResize) {
    ASSERT_TRUE(host.BindWindow(window.get(), true));
    // The style change reached the window's own procedure directly, before any message could
    // pass the host, and before the view was sized.
    int styleChangedAt = -1;
    // Each received message carries the log size at the moment it arrived. The last
    // WM_STYLECHANGED for the extended style is kept; if none came, -1 remains and the assertion
    // below rejects it.
    for (const Received& r : window.received)
        if (r.message == WM_STYLECHANGED && r.wParam == static_cast<WPARAM>(GWL_EXSTYLE))
            styleChangedAt = r.engineLogSize;
    ASSERT_GE(styleChangedAt, 0);
    const std::vector<std::string> log = EngineLog();
    // No log entry written before the style change may yet mention the stored procedure or a
    // resize.
    for (int i = 0; i < styleChangedAt; ++i) {
        EXPECT_EQ(log[i].find("kxOldPorc"), std::string::npos) << log[i];
        EXPECT_EQ(log[i].find("wkeResize"), std::string::npos) << log[i];
    }
}

// With transparency off the extended style is untouched, and the engine is told false exactly
// once.
TEST_F(HostBinding, OpaqueBindLeavesTheStyleAlone) {
    const LONG before = GetWindowLongW(window.get(), GWL_EXSTYLE);
    ASSERT_TRUE(host.BindWindow(window.get(), false));
    EXPECT_EQ(GetWindowLongW(window.get(), GWL_EXSTYLE), before);
    EXPECT_EQ(EngineCalls("wkeSetTransparent"), std::vector<std::string>{"wkeSetTransparent(" + V() + ", false)"});
}

// The log is cleared after the first bind, so only the refused bind's calls are checked. That bind
// stops after wkeIsInitialize, keeps the first view and marks no property on the other window.
TEST_F(HostBinding, SecondBindOnTheSameObjectIsRefused) {
    ASSERT_TRUE(host.BindWindow(window.get(), true));
    const wkeWebView view = host.GetViewHandle();
    TestWindow other;
    standinClearLog();
    EXPECT_FALSE(host.BindWindow(other.get(), true));
    EXPECT_EQ(host.GetViewHandle(), view);
    EXPECT_THAT(EngineLog(), ElementsAre("wkeIsInitialize()"));
    EXPECT_EQ(GetPropA(other.get(), "wkeEThis"), nullptr);
}

// The window's "wkeEThis" property already names the first host. So the second host stops after
// wkeIsInitialize, makes no view and leaves the property as it was.
TEST_F(HostBinding, SecondHostOnABoundWindowIsRefused) {
    ASSERT_TRUE(host.BindWindow(window.get(), true));
    WebViewHost second;
    standinClearLog();
    EXPECT_FALSE(second.BindWindow(window.get(), true));
    EXPECT_EQ(second.GetViewHandle(), nullptr);
    EXPECT_THAT(EngineLog(), ElementsAre("wkeIsInitialize()"));
    EXPECT_EQ(GetPropA(window.get(), "wkeEThis"), static_cast<HANDLE>(&host));
}

TEST_F(HostBinding, NoViewFromTheEngineBindsNothing) {
    // The answer "0" makes wkeCreateWebView give a null view. The bind then fails after its two
    // engine calls and leaves TestWindow's own procedure in place.
    standinSetAnswer("wkeCreateWebView", "0");
    EXPECT_FALSE(host.BindWindow(window.get(), true));
    EXPECT_EQ(host.GetViewHandle(), nullptr);
    EXPECT_THAT(EngineLog(), ElementsAre("wkeIsInitialize()", "wkeCreateWebView()"));
    EXPECT_EQ(GetWindowLongPtrW(window.get(), GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(TestWindow::Procedure()));
    // Without a view nothing reaches the engine.
    host.Load("C:\\page.html");
    EXPECT_EQ(host.GetHostWindow(), nullptr);
    EXPECT_THAT(EngineLog(), ElementsAre("wkeIsInitialize()", "wkeCreateWebView()"));
}

// Unbinding ends the paint subscription and clears its key, then drops the handle and destroys the
// view; the layered style stays.
TEST_F(HostBinding, UnbindRestoresTheWindowAndDestroysTheView) {
    ASSERT_TRUE(host.BindWindow(window.get(), true));
    const std::string v = V();
    standinClearLog();
    host.UnbindWindow();

    EXPECT_EQ(GetWindowLongPtrW(window.get(), GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(TestWindow::Procedure()));
    EXPECT_EQ(GetPropA(window.get(), "wkeEThis"), nullptr);
    EXPECT_EQ(host.GetViewHandle(), nullptr);
    EXPECT_TRUE(GetWindowLongW(window.get(), GWL_EXSTYLE) & WS_EX_LAYERED);
    // EngineLogWithoutLookups leaves out the wkeGetUserKeyValue calls. Their order is checked on
    // the full log below: "kxMaxRect", then "kxhWnd", then "kxOldPorc".
    EXPECT_THAT(EngineLogWithoutLookups(), ElementsAre("wkeOnPaintUpdated(" + v + ", 0, 0)",
                                                       "wkeSetUserKeyValue(" + v + ", \"kxOnPaintUpdate\", 0)",
                                                       "wkeSetHandle(" + v + ", 0)", "wkeDestroyWebView(" + v + ")"));
    const std::vector<std::string> log = EngineLog();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[0], "wkeGetUserKeyValue(" + v + ", \"kxMaxRect\")");
    EXPECT_EQ(log[1], "wkeGetUserKeyValue(" + v + ", \"kxhWnd\")");
    EXPECT_EQ(log[2], "wkeGetUserKeyValue(" + v + ", \"kxOldPorc\")");

    // Unbinding again, and an object that never had a view, do nothing.
    standinClearLog();
    host.UnbindWindow();
    // A temporary host with no view, unbound and destroyed in one statement.
    WebViewHost().UnbindWindow();
    EXPECT_TRUE(EngineLog().empty());
}

// Every block passed to HeapFree while the import patch is active, in call order.
std::vector<void*> g_freed;
// Set to the active patch before the unbind, so RecordHeapFree can reach the real HeapFree.
const ImportPatch* g_heapFree = nullptr;
// Records the block, then forwards to the original HeapFree so the memory is still released.
BOOL WINAPI RecordHeapFree(HANDLE heap, DWORD flags, void* block) {
    g_freed.push_back(block);
    return g_heapFree->original<decltype(&HeapFree)>()(heap, flags, block);
}

// SetMaxRect stores a block under "kxMaxRect", and unbinding must hand that same address to
// HeapFree.
TEST_F(HostBinding, UnbindFreesTheMaximizedRectangleBlock) {
    ASSERT_TRUE(host.BindWindow(window.get(), true));
    host.SetMaxRect(1, 2, 3, 4);
    void* block = wkeGetUserKeyValue(host.GetViewHandle(), "kxMaxRect");
    ASSERT_NE(block, nullptr);
    // Cleared before the patch, so frees from earlier tests cannot satisfy the check.
    g_freed.clear();
    {
        // The patch lives only inside these braces and covers just the unbind.
        ImportPatch record("kernel32.dll", "HeapFree", reinterpret_cast<const void*>(RecordHeapFree));
        ASSERT_TRUE(record.active());
        g_heapFree = &record;
        host.UnbindWindow();
    }
    EXPECT_THAT(g_freed, ::testing::Contains(block));
}

TEST_F(HostBinding, UnbindAfterTheWindowIsGoneStillDestroysTheView) {
    ASSERT_TRUE(host.BindWindow(window.get(), true));
    // The view count before the unbind; unbinding must lower it by one even though the window no
    // longer exists.
    const int views = standinViewCount();
    // Taken off the window first, so the window's destruction does not unbind the host itself.
    SetWindowLongPtrW(window.get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TestWindow::Procedure()));
    window.Destroy();
    host.UnbindWindow();
    EXPECT_EQ(host.GetViewHandle(), nullptr);
    EXPECT_EQ(standinViewCount(), views - 1);
}

// A host that was unbound binds again, here opaque, and marks the window with itself.
TEST_F(HostBinding, RebindsAfterUnbinding) {
    ASSERT_TRUE(host.BindWindow(window.get(), true));
    host.UnbindWindow();
    ASSERT_TRUE(host.BindWindow(window.get(), false));
    EXPECT_EQ(GetPropA(window.get(), "wkeEThis"), static_cast<HANDLE>(&host));
}

// Load converts a code page 936 path to UTF-16 for wkeLoadW, and a null path reaches the engine as
// null. The log writes wide text as UTF-8.
TEST_F(HostBinding, LoadHandsTheEngineTheAddressInUtf16) {
    ASSERT_TRUE(host.BindWindow(window.get(), true));
    standinClearLog();
    host.Load("C:\\\xD6\xD0\\index.html");  // 中 in code page 936
    host.Load(nullptr);
    EXPECT_THAT(EngineCalls("wkeLoadW"),
                ElementsAre("wkeLoadW(" + V() + ", L\"C:\\\xE4\xB8\xAD\\index.html\")", "wkeLoadW(" + V() + ", null)"));
}

// Copy gives a second host on the same view handle. Deleting it must not destroy that view, so the
// original still reports its window.
TEST_F(HostBinding, CopyDrivesTheSameView) {
    ASSERT_TRUE(host.BindWindow(window.get(), true));
    WebViewHost* copy = host.Copy();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetViewHandle(), host.GetViewHandle());
    delete copy;
    EXPECT_NE(host.GetHostWindow(), nullptr);  // the copy's destructor left the view alone
}

// The property goes with the binding, whichever object undoes it; a property of another host stays.
TEST_F(HostBinding, CopyThatUnbindsLeavesTheWindowFreeForANewBinding) {
    // Only its address is used: in the second pass it replaces the bound host in the window's
    // property.
    WebViewHost other;
    // Two passes: in the first the property names the bound host; in the second another host's
    // address replaces it before the copy unbinds.
    for (const bool propertyOfAnotherHost : {false, true}) {
        ASSERT_TRUE(host.BindWindow(window.get(), true));
        if (propertyOfAnotherHost) SetPropA(window.get(), "wkeEThis", &other);
        WebViewHost* copy = host.Copy();
        ASSERT_NE(copy, nullptr);
        copy->UnbindWindow();
        delete copy;
        host.SetViewHandle(nullptr);  // the copy destroyed the view they shared
        // In both passes the copy's unbind puts TestWindow's procedure back.
        EXPECT_EQ(GetWindowLongPtrW(window.get(), GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(TestWindow::Procedure()));
        if (propertyOfAnotherHost) {
            EXPECT_EQ(GetPropA(window.get(), "wkeEThis"), static_cast<HANDLE>(&other));
            // Removed by hand so the window is free for the next bind, which a property naming
            // another host would refuse.
            RemovePropA(window.get(), "wkeEThis");
        } else {
            EXPECT_EQ(GetPropA(window.get(), "wkeEThis"), nullptr);
        }
        // A new host binding the window shows that nothing of the old binding is left on it.
        WebViewHost next;
        ASSERT_TRUE(next.BindWindow(window.get(), true)) << propertyOfAnotherHost;
        next.UnbindWindow();
    }
}

// Over a hundred cycles, a leak of one GDI object or one view per cycle shows as a difference of a
// hundred.
TEST_F(HostBinding, HundredBindCyclesLeaveNoGdiObjectsOrViewsBehind) {
    const long objects = CountGdiObjects();
    const int views = standinViewCount();
    for (int i = 0; i < 100; ++i) {
        ASSERT_TRUE(host.BindWindow(window.get(), true));
        host.UnbindWindow();
    }
    EXPECT_EQ(CountGdiObjects(), objects);
    EXPECT_EQ(standinViewCount(), views);
}

// The first bind here must be the process's first engine use, so that wkeInitialize shows in the
// log. HostBindingFreshProcess runs this test by name through PassesInFreshProcess.
TEST(FreshProcess, BindOnADestroyedWindowStartsTheEngineAndInstallsTheHook) {
    FRESH_PROCESS_ONLY();
    HWND gone;
    {
        TestWindow window;
        gone = window.get();
    }
    WebViewHost host;
    // The bind fails on the dead window, yet the engine is checked and started first.
    EXPECT_FALSE(host.BindWindow(gone, true));
    EXPECT_THAT(EngineLog(), ElementsAre("wkeIsInitialize()", "wkeInitialize()"));
    EXPECT_TRUE(wkeIsInitialize());

    // The hook is in place: binding a window now does not start the engine again, yet a Tab
    // key-down taken off the queue reaches the engine before PeekMessage returns.
    TestWindow window;
    ASSERT_TRUE(host.BindWindow(window.get(), true));
    standinClearLog();
    PostMessageW(window.get(), WM_KEYDOWN, VK_TAB, 0x000F0001);
    MSG message;
    ASSERT_TRUE(PeekMessageW(&message, window.get(), WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
    // 9 is VK_TAB's code. The log was cleared after the bind, so this call was made during
    // PeekMessageW itself.
    EXPECT_EQ(EngineCalls("wkeFireKeyDownEvent"),
              std::vector<std::string>{"wkeFireKeyDownEvent(" + Id(host.GetViewHandle()) + ", 9, 0, false)"});
    EXPECT_EQ(message.message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(message.wParam, static_cast<WPARAM>(VK_TAB));
    // The first query takes the mark, so asking again about the same message gives false.
    EXPECT_TRUE(webview::WasDispatchedByTabHook(message));
    EXPECT_FALSE(webview::WasDispatchedByTabHook(message));
    host.UnbindWindow();
}

// Runs the test above in a new process, where the engine has not yet been started.
TEST(HostBindingFreshProcess, BindOnADestroyedWindowStartsTheEngineAndInstallsTheHook) {
    EXPECT_TRUE(PassesInFreshProcess("BindOnADestroyedWindowStartsTheEngineAndInstallsTheHook"));
}

// Checks that the Tab hook dispatches a Tab key-down only when it is removed from the queue.
TEST(TabHook, PassesOtherKeysAndUnremovedMessagesUntouched) {
    webview::EnsureEngineStarted();
    ASSERT_TRUE(webview::InstallTabHook());
    TestWindow window;
    WebViewHost host;
    ASSERT_TRUE(host.BindWindow(window.get(), true));
    // Clears the messages queued by the bind, so each peek below finds only the posted message.
    PumpMessages();
    standinClearLog();
    MSG message;
    // Looked at without removal, a Tab is not dispatched.
    PostMessageW(window.get(), WM_KEYDOWN, VK_TAB, 1);
    // Peeking without removal leaves the message queued; the removing peek then finds the same Tab
    // and dispatches it once.
    ASSERT_TRUE(PeekMessageW(&message, window.get(), WM_KEYDOWN, WM_KEYDOWN, PM_NOREMOVE));
    EXPECT_TRUE(EngineCalls("wkeFireKeyDownEvent").empty());
    ASSERT_TRUE(PeekMessageW(&message, window.get(), WM_KEYDOWN, WM_KEYDOWN, PM_REMOVE));
    EXPECT_EQ(EngineCalls("wkeFireKeyDownEvent").size(), 1u);
    EXPECT_TRUE(webview::WasDispatchedByTabHook(message));
    // Another key, the Tab's release and a Tab with Alt are left to the message loop.
    const struct {
        UINT message;
        WPARAM key;
    } untouched[] = {{WM_KEYDOWN, 'A'}, {WM_KEYUP, VK_TAB}, {WM_SYSKEYDOWN, VK_TAB}};
    for (const auto& u : untouched) {
        standinClearLog();
        PostMessageW(window.get(), u.message, u.key, 1);
        ASSERT_TRUE(PeekMessageW(&message, window.get(), u.message, u.message, PM_REMOVE));
        EXPECT_EQ(message.message, u.message);
        EXPECT_EQ(message.wParam, u.key);
        // Lookups are left out, so any other engine call would mean the hook acted.
        EXPECT_TRUE(EngineLogWithoutLookups().empty()) << u.message;
        EXPECT_FALSE(webview::WasDispatchedByTabHook(message));
    }
    host.UnbindWindow();
}

}  // namespace

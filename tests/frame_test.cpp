// Resize borders and the maximized rectangle, through real hit tests and size queries.
#include <gtest/gtest.h>

#include <climits>

#include "tests/test_support.h"
#include "webview/internal.h"
#include "webview/webview_host.h"

namespace {

// Each test drives a WebViewHost bound to a popup test window, either through real WM_NCHITTEST
// and WM_GETMINMAXINFO messages or through HitTestBorders and ApplyMaxRect called directly. The
// fixture starts the engine, binds the host, drains the messages binding caused and clears the
// record before each test, and unbinds afterwards. window.answers gives the window's own reply to
// a message, and window.Got shows whether a message got past the host to the window. The maximize
// rectangle is read back from the engine view under the "kxMaxRect" key.
constexpr int kLeft = 200;
constexpr int kTop = 150;

class FrameBehaviours : public ::testing::Test {
protected:
    void SetUp() override {
        webview::EnsureEngineStarted();
        ASSERT_TRUE(host.BindWindow(window.get(), false));
        // Clearing after the pump leaves window.received holding only what the test itself sends.
        PumpMessages();
        window.received.clear();
    }
    void TearDown() override { host.UnbindWindow(); }

    // A point of the client area, as WM_NCHITTEST gives it: on the screen, each half signed.
    LRESULT HitTest(int x, int y, POINT origin = {kLeft, kTop}) {
        // Each coordinate is cut to 16 bits and read back signed, so -400 + 2 = -398 travels as
        // 0xFE72 and still means -398.
        return SendMessageW(window.get(), WM_NCHITTEST, 0,
                            MAKELPARAM(static_cast<WORD>(origin.x + x), static_cast<WORD>(origin.y + y)));
    }

    TestWindow window{kLeft, kTop, 300, 200, 0, WS_POPUP | WS_VISIBLE | WS_MAXIMIZEBOX};
    WebViewHost host;
};

struct HitCase {
    int x;
    int y;
    LRESULT code;
};

TEST_F(FrameBehaviours, BordersGiveTheSizingCodesOfTheirAreas) {
    host.SetResizable(true);
    window.answers[WM_NCHITTEST] = HTNOWHERE;
    // The bands differ by corner. 4,4 is a corner but 5,5 is client. Along the bottom, 292,198 is
    // still the bottom-right corner while 289,198 is plain bottom. Along the right, 297,192 is the
    // corner while 297,189 is plain right.
    const HitCase cases[] = {
        {4, 4, HTTOPLEFT},      {150, 2, HTTOP},           {296, 3, HTTOPRIGHT},      {2, 100, HTLEFT},
        {297, 100, HTRIGHT},    {297, 192, HTBOTTOMRIGHT}, {292, 198, HTBOTTOMRIGHT}, {150, 198, HTBOTTOM},
        {2, 197, HTBOTTOMLEFT}, {150, 100, HTCLIENT},      {297, 189, HTRIGHT},       {289, 198, HTBOTTOM},
        {5, 5, HTCLIENT},       {0, 0, HTTOPLEFT},         {299, 199, HTBOTTOMRIGHT},
    };
    // Also on a monitor left of and above the primary one, at negative screen coordinates.
    for (const POINT origin : {POINT{kLeft, kTop}, POINT{-400, -300}}) {
        SetWindowPos(window.get(), nullptr, origin.x, origin.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        for (const HitCase& c : cases)
            EXPECT_EQ(HitTest(c.x, c.y, origin), c.code) << "at " << c.x << ", " << c.y << " from " << origin.x;
    }
    // With resizing on, the host answers every hit test itself, HTCLIENT included, so the window's
    // HTNOWHERE is never consulted.
    EXPECT_FALSE(window.Got(WM_NCHITTEST));
}

TEST_F(FrameBehaviours, MaximizedWindowIsClientEverywhere) {
    host.SetResizable(true);
    ShowWindow(window.get(), SW_MAXIMIZE);
    ASSERT_TRUE(IsZoomed(window.get()));
    // The lParam is a screen point. A maximized window has no borders to drag, so even 0,0 is
    // client.
    EXPECT_EQ(host.HitTestBorders(window.get(), MAKELPARAM(0, 0)), HTCLIENT);
    EXPECT_EQ(host.HitTestBorders(window.get(), MAKELPARAM(2, 100)), HTCLIENT);
    ShowWindow(window.get(), SW_RESTORE);
}

TEST_F(FrameBehaviours, BordersOffAgainLeaveHitTestsToTheWindow) {
    host.SetResizable(true);
    // Switching resizing off again must restore the window's own hit testing, not keep the host's.
    host.SetResizable(false);
    window.answers[WM_NCHITTEST] = HTNOWHERE;
    EXPECT_EQ(HitTest(2, 100), HTNOWHERE);
    EXPECT_TRUE(window.Got(WM_NCHITTEST));
}

TEST_F(FrameBehaviours, MaxRectAnswersTheSizeQuery) {
    host.SetMaxRect(10, 20, 800, 600);
    MINMAXINFO info{};
    info.ptMinTrackSize = {11, 12};
    info.ptMaxTrackSize = {13, 14};
    // The host returns 0 and changes only the maximize fields: the track sizes keep the values set
    // above.
    EXPECT_EQ(SendMessageW(window.get(), WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info)), 0);
    EXPECT_EQ(info.ptMaxPosition.x, 10);
    EXPECT_EQ(info.ptMaxPosition.y, 20);
    EXPECT_EQ(info.ptMaxSize.x, 800);
    EXPECT_EQ(info.ptMaxSize.y, 600);
    EXPECT_EQ(info.ptMinTrackSize.x, 11);
    EXPECT_EQ(info.ptMaxTrackSize.y, 14);
    EXPECT_FALSE(window.Got(WM_GETMINMAXINFO));

    // A second rectangle reuses the block.
    void* block = wkeGetUserKeyValue(host.GetViewHandle(), "kxMaxRect");
    host.SetMaxRect(0, 0, 100, 50);
    EXPECT_EQ(wkeGetUserKeyValue(host.GetViewHandle(), "kxMaxRect"), block);
    const RECT* stored = static_cast<const RECT*>(block);
    EXPECT_EQ(stored->right, 100);
    EXPECT_EQ(stored->bottom, 50);
}

// Every size comes back from the size query exactly as given, also where left + width leaves the
// 32-bit range; within the range the stored rectangle is the plain sum.
TEST_F(FrameBehaviours, MaxRectGivesBackEverySize) {
    // The stored right and bottom wrap in 32 bits, so INT_MAX + 1 becomes INT_MIN and 1000 +
    // INT_MAX becomes INT_MIN + 999. The size query still gives the width and height as passed,
    // not right minus left.
    const struct {
        int left, top, width, height;
        LONG right, bottom;
    } cases[] = {
        {10, 20, 800, 600, 810, 620},
        {-1920, -50, 1920, 1080, 0, 1030},
        {INT_MAX, INT_MIN, 1, -1, INT_MIN, INT_MAX},
        {INT_MIN, -1, INT_MAX, INT_MIN, -1, INT_MAX},
        {1000, 1000, INT_MAX, INT_MAX, INT_MIN + 999, INT_MIN + 999},
    };
    for (const auto& c : cases) {
        host.SetMaxRect(c.left, c.top, c.width, c.height);
        const auto* stored = static_cast<const RECT*>(wkeGetUserKeyValue(host.GetViewHandle(), "kxMaxRect"));
        ASSERT_NE(stored, nullptr);
        EXPECT_EQ(stored->right, c.right) << c.left << " + " << c.width;
        EXPECT_EQ(stored->bottom, c.bottom) << c.top << " + " << c.height;
        MINMAXINFO info{};
        // ApplyMaxRect returns false when it has filled the query from a stored rectangle. With no
        // rectangle stored it returns true and leaves the query alone.
        EXPECT_FALSE(host.ApplyMaxRect(window.get(), &info));
        EXPECT_EQ(info.ptMaxPosition.x, c.left);
        EXPECT_EQ(info.ptMaxPosition.y, c.top);
        EXPECT_EQ(info.ptMaxSize.x, c.width);
        EXPECT_EQ(info.ptMaxSize.y, c.height);
    }
}

TEST_F(FrameBehaviours, MaximizingUsesTheRectangle) {
    host.SetMaxRect(30, 40, 640, 480);
    // Maximizing asks WM_GETMINMAXINFO, so the window lands exactly on the stored rectangle.
    ShowWindow(window.get(), SW_MAXIMIZE);
    RECT rect{};
    GetWindowRect(window.get(), &rect);
    EXPECT_EQ(rect.left, 30);
    EXPECT_EQ(rect.top, 40);
    EXPECT_EQ(rect.right - rect.left, 640);
    EXPECT_EQ(rect.bottom - rect.top, 480);
    ShowWindow(window.get(), SW_RESTORE);
}

TEST_F(FrameBehaviours, WithoutARectangleTheQueryIsUntouched) {
    MINMAXINFO info{};
    info.ptMaxSize = {1, 2};
    EXPECT_TRUE(host.ApplyMaxRect(window.get(), &info));
    EXPECT_EQ(info.ptMaxSize.x, 1);
    EXPECT_EQ(info.ptMaxSize.y, 2);
}

// With no view bound, the setters and ApplyMaxRect make no engine call at all.
TEST(FrameBehavioursWithoutView, ChangeNothing) {
    WebViewHost host;
    standinClearLog();
    host.SetMaxRect(1, 2, 3, 4);
    host.SetResizable(true);
    MINMAXINFO info{};
    EXPECT_TRUE(host.ApplyMaxRect(nullptr, &info));
    EXPECT_TRUE(EngineLog().empty());
}

}  // namespace

// The host window procedure: what each message hands the engine, what reaches the window's own
// procedure, and what the sender gets back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/import_patch.h"
#include "tests/test_support.h"
#include "webview/internal.h"
#include "webview/webview_host.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// Screen position of the test window. The context-menu and wheel cases send screen points offset
// by it and expect the engine to get client coordinates.
constexpr int kLeft = 100;
constexpr int kTop = 100;

// Each test starts the engine if needed, binds a fresh host to a fresh window, and clears the
// engine log and the recorded messages, so only the test's own messages show.
class HostWindowProc : public ::testing::Test {
protected:
    void SetUp() override {
        webview::EnsureEngineStarted();
        standinClearAnswers();
        ASSERT_TRUE(host.BindWindow(window.get(), false));
        // Handles what binding queued before Clear, so that those messages and their log entries
        // don't leak into the test.
        PumpMessages();
        Clear();
    }
    // Unbinds before the members are destroyed and drops the engine's answers, so the next test
    // starts with the default answers.
    void TearDown() override {
        host.UnbindWindow();
        standinClearAnswers();
    }
    void Clear() {
        standinClearLog();
        window.received.clear();
    }
    LRESULT Send(UINT message, WPARAM wParam, LPARAM lParam) {
        return SendMessageW(window.get(), message, wParam, lParam);
    }
    // The view's handle as the log writes it. It is read each time it is needed, because
    // destroying the view resets it to null.
    std::string V() { return Id(host.GetViewHandle()); }

    TestWindow window{kLeft, kTop, 300, 200};
    WebViewHost host;
};

struct InputCase {
    const char* name;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    const char* engineFunction;
    const char* engineArguments;  // after the view
};

// The cast to WORD keeps only the low 16 bits of a negative coordinate, so the host must read it
// back as signed: the case that sends -20 expects -20.
LPARAM Point(int x, int y) { return MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)); }

// Key flags keep only two lParam bits: 0x414D0001 gives 0x4100 = 16640, and 0xC01E0001 gives
// 0x4000 = 16384. Mouse flags keep MK_LBUTTON, MK_RBUTTON, MK_SHIFT, MK_CONTROL and MK_MBUTTON, so
// 0xFFFF becomes 31 and Ctrl, Shift and the left button give 13. A context-menu point with either
// coordinate at -1 is passed unconverted; otherwise the screen point (150, 130) becomes (50, 30).
// Codes 512 and 675 are WM_MOUSEMOVE and WM_MOUSELEAVE.
const InputCase kInputCases[] = {
    {"key down, first press", WM_KEYDOWN, 'A', 0x001E0001, "wkeFireKeyDownEvent", "65, 0, false"},
    {"key down, held and extended", WM_KEYDOWN, VK_RIGHT, 0x414D0001, "wkeFireKeyDownEvent", "39, 16640, false"},
    {"key up", WM_KEYUP, 'A', static_cast<LPARAM>(0xC01E0001), "wkeFireKeyUpEvent", "65, 16384, false"},
    {"character", WM_CHAR, 0x4E2D, 0x00000001, "wkeFireKeyPressEvent", "20013, 0, false"},
    {"move with Ctrl, Shift and the left button", WM_MOUSEMOVE, MK_CONTROL | MK_SHIFT | MK_LBUTTON, Point(10, 20),
     "wkeFireMouseEvent", "512, 10, 20, 13"},
    {"move left of the window", WM_MOUSEMOVE, 0, Point(-20, 30), "wkeFireMouseEvent", "512, -20, 30, 0"},
    {"all five mouse flags and others", WM_MOUSEMOVE, 0xFFFF, Point(1, 2), "wkeFireMouseEvent", "512, 1, 2, 31"},
    {"the pointer left the window", WM_MOUSELEAVE, 0, 0, "wkeFireMouseEvent", "675, 0, 0, 0"},
    {"left double-click", WM_LBUTTONDBLCLK, MK_LBUTTON, Point(5, 6), "wkeFireMouseEvent", "515, 5, 6, 1"},
    {"middle double-click", WM_MBUTTONDBLCLK, MK_MBUTTON, Point(5, 6), "wkeFireMouseEvent", "521, 5, 6, 16"},
    {"right double-click", WM_RBUTTONDBLCLK, MK_RBUTTON, Point(5, 6), "wkeFireMouseEvent", "518, 5, 6, 2"},
    {"middle press", WM_MBUTTONDOWN, MK_MBUTTON, Point(5, 6), "wkeFireMouseEvent", "519, 5, 6, 16"},
    {"right release", WM_RBUTTONUP, 0, Point(5, 6), "wkeFireMouseEvent", "517, 5, 6, 0"},
    {"context menu from the keyboard", WM_CONTEXTMENU, 0, -1, "wkeFireContextMenuEvent", "-1, -1, 0"},
    {"context menu with only x at -1", WM_CONTEXTMENU, 0, Point(-1, kTop + 30), "wkeFireContextMenuEvent",
     "-1, 130, 0"},
    {"context menu with only y at -1", WM_CONTEXTMENU, 0, Point(kLeft + 50, -1), "wkeFireContextMenuEvent",
     "150, -1, 0"},
    {"context menu at a screen point", WM_CONTEXTMENU, 0, Point(kLeft + 50, kTop + 30), "wkeFireContextMenuEvent",
     "50, 30, 0"},
    {"wheel down at a screen point", WM_MOUSEWHEEL, MAKEWPARAM(MK_SHIFT, static_cast<WORD>(-120)),
     Point(kLeft + 60, kTop + 40), "wkeFireMouseWheelEvent", "60, 40, -120, 4"},
};

// Runs each input case twice, once with the engine handling it and once without.
class HostInput : public HostWindowProc, public ::testing::WithParamInterface<std::tuple<InputCase, bool>> {};

// Handled by the engine: swallowed with 0. Not handled: passed on unchanged.
TEST_P(HostInput, ReachesTheEngineAndIsSwallowedOnlyWhenHandled) {
    const auto& [input, handled] = GetParam();
    // The window's own procedure answers 77, so a passed-on message is told apart from the 0 given
    // for a swallowed one.
    standinSetAnswer(input.engineFunction, handled ? "1" : "0");
    window.answers[input.message] = 77;
    const LRESULT result = Send(input.message, input.wParam, input.lParam);

    // ElementsAre also requires that the engine function is called exactly once.
    EXPECT_THAT(EngineCalls(input.engineFunction),
                ElementsAre(std::string(input.engineFunction) + "(" + V() + ", " + input.engineArguments + ")"));
    EXPECT_EQ(result, handled ? 0 : 77);
    // Only a message with all three parameters equal to what was sent counts as passed on
    // unchanged.
    bool passedOnUnchanged = false;
    for (const Received& r : window.received)
        if (r.message == input.message && r.wParam == input.wParam && r.lParam == input.lParam)
            passedOnUnchanged = true;
    EXPECT_EQ(passedOnUnchanged, !handled);
}

INSTANTIATE_TEST_SUITE_P(Messages, HostInput, ::testing::Combine(::testing::ValuesIn(kInputCases), ::testing::Bool()),
                         [](const auto& info) {
                             // Test names allow only letters, digits and underscores, so "key
                             // down, first press" becomes "key_down__first_press_handled".
                             std::string name = std::get<0>(info.param).name;
                             for (char& c : name)
                                 if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                             return name + (std::get<1>(info.param) ? "_handled" : "_not_handled");
                         });

// The engine's handled flag is a byte: any value but 0 means handled.
TEST_F(HostWindowProc, AnyNonZeroHandledByteSwallows) {
    window.answers[WM_KEYDOWN] = 77;
    for (const char* byte : {"2", "128", "255"}) {
        standinSetAnswer("wkeFireKeyDownEvent", byte);
        EXPECT_EQ(Send(WM_KEYDOWN, 'A', 1), 0) << byte;
    }
    // None of the three sends reached the window's own procedure.
    EXPECT_FALSE(window.Got(WM_KEYDOWN));
}

TEST_F(HostWindowProc, PressTakesFocusAndCaptureReleaseGivesCaptureBack) {
    // With the focus taken away first, the press must take it back itself, which shows as
    // wkeSetFocus logged before the mouse event (513).
    SetFocus(nullptr);
    Clear();
    Send(WM_LBUTTONDOWN, MK_LBUTTON, Point(3, 4));
    EXPECT_THAT(EngineLogWithoutLookups(),
                ElementsAre("wkeSetFocus(" + V() + ")", "wkeFireMouseEvent(" + V() + ", 513, 3, 4, 1)"));
    EXPECT_EQ(GetCapture(), window.get());
    EXPECT_EQ(GetFocus(), window.get());

    Clear();
    Send(WM_LBUTTONUP, 0, Point(3, 4));
    // A release (514) reaches the engine and gives the capture back.
    EXPECT_THAT(EngineLogWithoutLookups(), ElementsAre("wkeFireMouseEvent(" + V() + ", 514, 3, 4, 0)"));
    EXPECT_EQ(GetCapture(), nullptr);

    // With the focus already here only the capture is taken; a release of another button
    // releases it too.
    Clear();
    Send(WM_RBUTTONDOWN, MK_RBUTTON, Point(7, 8));
    // Focus is already here, so the log has only the right-button press (516).
    EXPECT_THAT(EngineLogWithoutLookups(), ElementsAre("wkeFireMouseEvent(" + V() + ", 516, 7, 8, 2)"));
    EXPECT_EQ(GetCapture(), window.get());
    Send(WM_MBUTTONUP, 0, Point(7, 8));
    EXPECT_EQ(GetCapture(), nullptr);

    // The middle button's press takes it as well; the right button's release gives it back.
    Send(WM_MBUTTONDOWN, MK_MBUTTON, Point(7, 8));
    EXPECT_EQ(GetCapture(), window.get());
    Send(WM_RBUTTONUP, 0, Point(7, 8));
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(HostWindowProc, DoubleClickTakesNeitherFocusNorCapture) {
    SetFocus(nullptr);
    Clear();
    Send(WM_LBUTTONDBLCLK, MK_LBUTTON, Point(3, 4));
    // 515 is passed through, but there is no wkeSetFocus and no capture.
    EXPECT_THAT(EngineLogWithoutLookups(), ElementsAre("wkeFireMouseEvent(" + V() + ", 515, 3, 4, 1)"));
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_NE(GetFocus(), window.get());
}

// Counts TrackMouseEvent requests that ask for a leave; requests without TME_LEAVE are not
// counted.
int g_leaveAsks = 0;
const ImportPatch* g_trackMouseEvent = nullptr;
BOOL WINAPI CountLeaveAsks(TRACKMOUSEEVENT* track) {
    if (track->dwFlags & TME_LEAVE) ++g_leaveAsks;
    // Forwards to the original, so the leave is still tracked and delivered; g_trackMouseEvent
    // must be set before any call reaches here.
    return g_trackMouseEvent->original<decltype(&TrackMouseEvent)>()(track);
}

// A move over the window asks the system to say when the pointer leaves, once per entry (each ask
// is a round trip to the server under Wine); then the engine hears the leave, and after the next
// entry the next leave too.
TEST_F(HostWindowProc, ThePointerLeavingTheWindowReachesTheEngineOncePerEntry) {
    const ImportPatch track("user32.dll", "TrackMouseEvent", reinterpret_cast<const void*>(CountLeaveAsks));
    // Without an active patch the count would stay at zero and the test would check nothing.
    ASSERT_TRUE(track.active());
    g_trackMouseEvent = &track;
    const std::string leave = "wkeFireMouseEvent(" + V() + ", 675, 0, 0, 0)";
    // The leave arrives as a queued message, so this pumps in 20 ms slices for up to 5 s until a
    // mouse event reaches the engine.
    const auto leaveHeard = [&] {
        for (DWORD start = GetTickCount(); EngineCalls("wkeFireMouseEvent").empty() && GetTickCount() - start < 5000;)
            PumpMessages(20);
        return EngineCalls("wkeFireMouseEvent");
    };
    POINT before;
    GetCursorPos(&before);
    // A leave asked for before the test (a move while the window was made under the pointer)
    // comes first.
    SetCursorPos(kLeft - 50, kTop - 50);
    // TME_QUERY reports the tracking in force. If a leave is pending for this window, it is
    // drained first so it can't be taken for the test's own leave.
    TRACKMOUSEEVENT asked{sizeof asked, TME_QUERY, nullptr, 0};
    if (TrackMouseEvent(&asked) && (asked.dwFlags & TME_LEAVE) && asked.hwndTrack == window.get()) {
        Clear();
        ASSERT_THAT(leaveHeard(), ElementsAre(leave));
    }
    g_leaveAsks = 0;
    for (int entry = 1; entry <= 2; ++entry) {
        SetCursorPos(kLeft + 20, kTop + 20);
        // Five moves in one entry but one request each time: the count reads 1 after the first
        // entry and 2 after the second.
        for (int move = 0; move < 5; ++move) Send(WM_MOUSEMOVE, 0, Point(20 + move, 20));
        EXPECT_EQ(g_leaveAsks, entry);
        PumpMessages();
        // Pumped and cleared before leaving, so the log then holds only the leave.
        Clear();
        SetCursorPos(kLeft - 50, kTop - 50);
        EXPECT_THAT(leaveHeard(), ElementsAre(leave)) << "entry " << entry;
    }
    // Puts the pointer back and drops the global, which would otherwise point at the patch after
    // it goes out of scope.
    SetCursorPos(before.x, before.y);
    g_trackMouseEvent = nullptr;
}

TEST_F(HostWindowProc, FocusChangesAreSwallowed) {
    // Both focus messages are answered 0, and each only notifies the engine.
    EXPECT_EQ(Send(WM_SETFOCUS, 0, 0), 0);
    EXPECT_EQ(Send(WM_KILLFOCUS, 0, 0), 0);
    EXPECT_THAT(EngineLogWithoutLookups(), ElementsAre("wkeSetFocus(" + V() + ")", "wkeKillFocus(" + V() + ")"));
    EXPECT_FALSE(window.Got(WM_SETFOCUS));
    EXPECT_FALSE(window.Got(WM_KILLFOCUS));
}

TEST_F(HostWindowProc, EraseBackgroundAnswersOneAndStopsHere) {
    // Answered 1 by the host itself, without the engine or the window's own procedure.
    EXPECT_EQ(Send(WM_ERASEBKGND, 0, 0), 1);
    EXPECT_FALSE(window.Got(WM_ERASEBKGND));
    EXPECT_TRUE(EngineLogWithoutLookups().empty());
}

TEST_F(HostWindowProc, SizeResizesTheViewAndGoesOn) {
    window.answers[WM_SIZE] = 5;
    // A minimized size of 0 x 0 still reaches wkeResize. Each resize is followed by a repaint, and
    // the sender gets the window's answer, 5.
    EXPECT_EQ(Send(WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(0, 0)), 5);
    EXPECT_EQ(Send(WM_SIZE, SIZE_RESTORED, MAKELPARAM(120, 80)), 5);
    EXPECT_THAT(EngineLogWithoutLookups(),
                ElementsAre("wkeResize(" + V() + ", 0, 0)", "wkeRepaintIfNeeded(" + V() + ")",
                            "wkeResize(" + V() + ", 120, 80)", "wkeRepaintIfNeeded(" + V() + ")"));
    EXPECT_TRUE(window.Got(WM_SIZE));
}

TEST_F(HostWindowProc, SetCursorAsksTheEngineWithoutThePosition) {
    for (const char* handled : {"1", "0"}) {
        Clear();
        standinSetAnswer("wkeFireWindowsMessage", handled);
        window.answers[WM_SETCURSOR] = 9;
        const LRESULT result =
            Send(WM_SETCURSOR, reinterpret_cast<WPARAM>(window.get()), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        const std::vector<std::string> calls = EngineCalls("wkeFireWindowsMessage");
        ASSERT_EQ(calls.size(), 1u);
        // rfind at position 0 is a starts-with test; whatever follows the prefix is not checked.
        EXPECT_EQ(calls[0].rfind("wkeFireWindowsMessage(" + V() + ", " + Id(window.get()) + ", 32, 0, 0, ", 0), 0u)
            << calls[0];
        EXPECT_EQ(result, handled[0] == '1' ? 0 : 9);
        EXPECT_EQ(window.Got(WM_SETCURSOR), handled[0] == '0');
    }
}

// Parameters and answer at their full width: on x86-64 their upper halves come through as well.
TEST_F(HostWindowProc, OtherMessagesGoOnUnchangedAfterOneKeyLookup) {
    // The upper halves carry FullWord's mark on x86-64, so any truncation to 32 bits fails the
    // comparisons.
    const WPARAM wParam = FullWord(11);
    const LPARAM lParam = static_cast<LPARAM>(FullWord(22));
    const LRESULT answer = static_cast<LRESULT>(FullWord(1234));
    window.answers[WM_USER + 5] = answer;
    EXPECT_EQ(Send(WM_USER + 5, wParam, lParam), answer);
    // Apart from the one key look-up, the message costs no engine call.
    EXPECT_THAT(EngineLog(), ElementsAre("wkeGetUserKeyValue(" + V() + ", \"kxOldPorc\")"));
    int reached = 0;
    for (const Received& r : window.received) {
        if (r.message != WM_USER + 5) continue;
        ++reached;
        EXPECT_EQ(r.wParam, wParam);
        EXPECT_EQ(r.lParam, lParam);
    }
    // Reached exactly once, so the message is not delivered twice.
    EXPECT_EQ(reached, 1);
}

int g_propertyReads = 0;
// Returns null, so a host found by reading the property would be missing, and the count shows the
// read.
HANDLE WINAPI CountPropertyRead(HWND, LPCSTR) {
    ++g_propertyReads;
    return nullptr;
}

// Finding the host costs no request to the window system: the property, still set for anyone who
// reads it, is not read per message.
TEST_F(HostWindowProc, MessagesFindTheirHostWithoutReadingTheProperty) {
    window.answers[WM_USER + 6] = 55;
    {
        ImportPatch count("user32.dll", "GetPropA", reinterpret_cast<const void*>(CountPropertyRead));
        ASSERT_TRUE(count.active());
        g_propertyReads = 0;
        EXPECT_EQ(Send(WM_USER + 6, 0, 0), 55);
        Send(WM_MOUSEMOVE, 0, Point(1, 1));
        EXPECT_EQ(g_propertyReads, 0);
    }
    // Once the patch is gone, the real GetPropA still finds the host's address under the property.
    EXPECT_EQ(GetPropA(window.get(), "wkeEThis"), static_cast<HANDLE>(&host));
}

// With the frame behaviours off (the default), hit tests and size queries cost a second look-up
// and reach the window's own procedure untouched.
TEST_F(HostWindowProc, HitTestAndSizeQueryGoOnWhileTheFrameBehavioursAreOff) {
    window.answers[WM_NCHITTEST] = HTCAPTION;
    // The window's own answer comes back unchanged, and the MINMAXINFO contents stay as sent.
    EXPECT_EQ(Send(WM_NCHITTEST, 0, Point(kLeft + 2, kTop + 2)), HTCAPTION);
    MINMAXINFO info{};
    info.ptMaxSize = {1, 2};
    Send(WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&info));
    EXPECT_EQ(info.ptMaxSize.x, 1);
    EXPECT_EQ(info.ptMaxSize.y, 2);
    EXPECT_TRUE(window.Got(WM_NCHITTEST));
    EXPECT_TRUE(window.Got(WM_GETMINMAXINFO));
    // Each of the two messages costs the usual look-up plus one more key look-up.
    EXPECT_THAT(EngineLog(), ElementsAre("wkeGetUserKeyValue(" + V() + ", \"kxOldPorc\")",
                                         "wkeGetUserKeyValue(" + V() + ", \"kxIsZoom\")",
                                         "wkeGetUserKeyValue(" + V() + ", \"kxOldPorc\")",
                                         "wkeGetUserKeyValue(" + V() + ", \"kxMaxRect\")"));
}

TEST_F(HostWindowProc, DestroyReachesTheWindowFirstThenUnbinds) {
    window.answers[WM_DESTROY] = 4321;
    // Saved first, because the view handle is null after the destroy.
    const std::string v = V();
    EXPECT_EQ(Send(WM_DESTROY, 0, 0), 4321);
    ASSERT_TRUE(window.Got(WM_DESTROY));
    // The engine log's length at the moment the window's own procedure got WM_DESTROY; every entry
    // before that point must not be the destroy.
    int destroyAt = -1;
    for (const Received& r : window.received)
        if (r.message == WM_DESTROY) destroyAt = r.engineLogSize;
    const std::vector<std::string> log = EngineLog();
    ASSERT_EQ(log.back(), "wkeDestroyWebView(" + v + ")");
    for (int i = 0; i < destroyAt; ++i) EXPECT_EQ(log[i].find("wkeDestroyWebView"), std::string::npos);
    // After unbinding, the host has no view and the window has its own procedure back.
    EXPECT_EQ(host.GetViewHandle(), nullptr);
    EXPECT_EQ(GetWindowLongPtrW(window.get(), GWLP_WNDPROC), reinterpret_cast<LONG_PTR>(TestWindow::Procedure()));
}

TEST(HostWndProcWithoutHost, AnswersAsTheDefaultProcedure) {
    TestWindow window;
    SetWindowTextW(window.get(), L"abc");
    // With no host bound, HostWndProc answers as DefWindowProcW does: "abc" has length 3.
    SetWindowLongPtrW(window.get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(webview::HostWndProc));
    EXPECT_EQ(SendMessageW(window.get(), WM_GETTEXTLENGTH, 0, 0), 3);
    // Restores the window's own procedure before the window is destroyed.
    SetWindowLongPtrW(window.get(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(TestWindow::Procedure()));
}

}  // namespace

// The host and the shell at the display's scale: what the engine is told, the resize borders,
// the clock's window and labels, and a move to a monitor of another scale. The suite runs at
// 96 DPI; the display-scale run (e2e/display_scale.sh) runs *DisplayScale* again
// in sessions at 120, 144 and 192 DPI, so every expectation here is worked out from the DPI the
// test finds.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "shell/main_window.h"
#include "shell/process.h"
#include "tests/fresh_process.h"
#include "tests/test_support.h"
#include "webview/dpi.h"
#include "webview/internal.h"
#include "webview/webview_host.h"

namespace {

constexpr int kLeft = 200;
constexpr int kTop = 150;

int Scaled(int length, UINT dpi) { return MulDiv(length, static_cast<int>(dpi), USER_DEFAULT_SCREEN_DPI); }

// The call that gives a view its device pixel ratio, as the stand-in logs it.
std::string RatioCall(wkeWebView view, const char* ratio) {
    return "wkeSetDeviceParameter(" + Id(view) + ", \"window.devicePixelRatio\", null, 0, " + ratio + ")";
}

// The ratio as the log writes it (%g).
std::string RatioText(UINT dpi) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(static_cast<float>(dpi) / USER_DEFAULT_SCREEN_DPI));
    return text;
}

std::size_t IndexOf(const std::vector<std::string>& log, const std::string& prefix) {
    for (std::size_t i = 0; i < log.size(); ++i)
        if (log[i].rfind(prefix, 0) == 0) return i;
    return log.size();
}

SIZE WindowSize(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return {rect.right - rect.left, rect.bottom - rect.top};
}

// WM_DPICHANGED as the system sends it on a move to a monitor of `dpi`.
void MoveToMonitorOf(HWND window, UINT dpi, RECT suggested) {
    SendMessageW(window, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
}

class DisplayScale : public ::testing::Test {
protected:
    void SetUp() override {
        webview::EnsureEngineStarted();
        standinClearLog();
        ASSERT_TRUE(host.BindWindow(window.get(), false));
        view = host.GetViewHandle();
        PumpMessages();
    }
    void TearDown() override { host.UnbindWindow(); }

    LRESULT HitTest(int x, int y) {
        RECT rect{};
        GetWindowRect(window.get(), &rect);
        return SendMessageW(window.get(), WM_NCHITTEST, 0,
                            MAKELPARAM(static_cast<WORD>(rect.left + x), static_cast<WORD>(rect.top + y)));
    }

    const UINT dpi = webview::SystemDpi();
    TestWindow window{kLeft, kTop, 300, 200};
    WebViewHost host;
    wkeWebView view = nullptr;
};

// At 96 DPI the engine hears nothing of the scale; at any other, the ratio comes before the
// view's first size, so the page's first layout is already in CSS pixels.
TEST_F(DisplayScale, TheEngineHearsTheWindowsScaleBeforeTheViewsSize) {
    const std::vector<std::string> log = EngineLogWithoutLookups();
    const std::vector<std::string> ratios = EngineCalls("wkeSetDeviceParameter");
    const std::size_t resize = IndexOf(log, "wkeResize(");
    ASSERT_LT(resize, log.size());
    if (dpi == USER_DEFAULT_SCREEN_DPI) {
        EXPECT_TRUE(ratios.empty()) << ratios.front();
        return;
    }
    ASSERT_EQ(ratios.size(), 1u);
    EXPECT_EQ(ratios[0], RatioCall(view, RatioText(dpi).c_str()));
    EXPECT_LT(IndexOf(log, ratios[0]), resize);
}

// A move to another monitor gives the page that monitor's scale, back to 1 as well, and the
// resize borders widen with it; the window's own procedure still gets the message.
TEST_F(DisplayScale, AMoveBetweenMonitorsRescalesThePageAndTheBorders) {
    host.SetResizable(true);
    const struct {
        UINT dpi;
        const char* ratio;
        int border;  // the sizing bands' width in device pixels
        int grip;
    } monitors[] = {{144, "1.5", 8, 15}, {120, "1.25", 6, 13}, {192, "2", 10, 20}, {96, "1", 5, 10}};
    for (const auto& monitor : monitors) {
        window.received.clear();
        MoveToMonitorOf(window.get(), monitor.dpi, RECT{kLeft, kTop, kLeft + 300, kTop + 200});
        EXPECT_TRUE(window.Got(WM_DPICHANGED));
        EXPECT_EQ(EngineCalls("wkeSetDeviceParameter").back(), RatioCall(view, monitor.ratio));
        const LRESULT expected[][3] = {
            {monitor.border - 1, 100, HTLEFT},
            {monitor.border, 100, HTCLIENT},
            {150, 200 - monitor.border, HTBOTTOM},
            {150, 199 - monitor.border, HTCLIENT},
            {300 - monitor.grip, 200 - monitor.border, HTBOTTOMRIGHT},
            {299 - monitor.grip, 200 - monitor.border, HTBOTTOM},
        };
        for (const auto& c : expected)
            EXPECT_EQ(HitTest(static_cast<int>(c[0]), static_cast<int>(c[1])), c[2])
                << monitor.dpi << " DPI at " << c[0] << ", " << c[1];
    }
}

// A child window hears of its top-level window's move after it: the page takes the child's DPI.
TEST_F(DisplayScale, AChildWindowTakesItsOwnDpiAfterItsParentsMove) {
    standinClearLog();
    SendMessageW(window.get(), WM_DPICHANGED_AFTERPARENT, 0, 0);
    EXPECT_EQ(EngineCalls("wkeSetDeviceParameter").back(), RatioCall(view, RatioText(dpi).c_str()));
}

// The stand-in's preview draws its dial's margins in CSS pixels: at ratio 2 the dial in the same
// view is smaller by twice its margin. 64 pixels above the centre of a 300 x 200 view lies on the
// face at ratio 1 (the dial's radius 76) and beyond the dial at ratio 2 (radius 52).
TEST(StandInPreviewAtDisplayScale, DrawsAtTheViewsRatio) {
    TestWindow window{kLeft, kTop, 300, 200};
    WebViewHost host;
    webview::EnsureEngineStarted();
    standinSetPreview(true);
    ASSERT_TRUE(host.BindWindow(window.get(), false));
    const wkeWebView view = host.GetViewHandle();
    const auto alphaAbove = [view] {
        return static_cast<const std::uint32_t*>(standinViewBits(view))[36 * 300 + 150] >> 24;
    };
    const auto waitFor = [](auto done) {
        const DWORD start = GetTickCount();
        while (!done())
            if (GetTickCount() - start > 5000)
                return false;
            else
                PumpMessages(50);
        return true;
    };
    host.SetDeviceParameter(kWkeDevicePixelRatio, nullptr, 0, 1.0f);
    EXPECT_TRUE(waitFor([&] { return alphaAbove() == 255; })) << alphaAbove();
    host.SetDeviceParameter(kWkeDevicePixelRatio, nullptr, 0, 2.0f);
    EXPECT_TRUE(waitFor([&] { return alphaAbove() < 128; })) << alphaAbove();
    standinSetPreview(false);
    host.UnbindWindow();
}

// The clock's window: 1115 x 721 at 96 DPI and as many device pixels more at the display's scale,
// centred, its labels scaled too; a move to a monitor of another scale takes the suggested
// rectangle and rescales the labels and the page.
TEST(FreshProcess, MainWindowAtTheDisplaysScale) {
    FRESH_PROCESS_ONLY();
    shell::StartProcess(GetModuleHandleW(nullptr));
    shell::CreateHost();
    ASSERT_TRUE(shell::LoadMainWindow(GetModuleHandleW(nullptr)));
    HWND main = shell::MainWindow();
    const UINT dpi = webview::WindowDpi(main);
    EXPECT_EQ(dpi, webview::SystemDpi());

    RECT rect{};
    GetWindowRect(main, &rect);
    const int width = Scaled(1115, dpi), height = Scaled(721, dpi);
    EXPECT_EQ(rect.right - rect.left, width);
    EXPECT_EQ(rect.bottom - rect.top, height);
    EXPECT_EQ(rect.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
    EXPECT_EQ(rect.top, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
    EXPECT_EQ(wkeGetWidth(shell::Host()->GetViewHandle()), width);

    // The labels in z-order: the large one above the small one.
    auto labelSizes = [main] {
        std::vector<SIZE> sizes;
        for (HWND child = GetWindow(main, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
            sizes.push_back(WindowSize(child));
        return sizes;
    };
    auto expectLabelsAt = [&](UINT at) {
        const std::vector<SIZE> sizes = labelSizes();
        ASSERT_EQ(sizes.size(), 2u);
        EXPECT_EQ(sizes[0].cx, Scaled(1112, at));
        EXPECT_EQ(sizes[0].cy, Scaled(720, at));
        EXPECT_EQ(sizes[1].cx, Scaled(800, at));
        EXPECT_EQ(sizes[1].cy, Scaled(224, at));
    };
    expectLabelsAt(dpi);

    const UINT other = dpi == 144 ? 192 : 144;
    const RECT suggested{40, 30, 40 + Scaled(1115, other), 30 + Scaled(721, other)};
    MoveToMonitorOf(main, other, suggested);
    GetWindowRect(main, &rect);
    EXPECT_TRUE(EqualRect(&rect, &suggested));
    expectLabelsAt(other);
    EXPECT_EQ(EngineCalls("wkeSetDeviceParameter").back(),
              RatioCall(shell::Host()->GetViewHandle(), RatioText(other).c_str()));
    EXPECT_EQ(wkeGetWidth(shell::Host()->GetViewHandle()), Scaled(1115, other));
    shell::DestroyMainWindow();
}

TEST(DisplayScaleFreshProcess, MainWindowAtTheDisplaysScale) {
    EXPECT_TRUE(PassesInFreshProcess("MainWindowAtTheDisplaysScale"));
}

}  // namespace

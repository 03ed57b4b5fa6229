// Frames from the engine reach the screen: pushed to a layered window, or invalidated and then
// painted from the view by WM_PAINT. The stand-in engine calls PresentFrame through the thunk.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>

#include "engine/handles.h"
#include "tests/test_support.h"
#include "webview/internal.h"
#include "webview/webview_host.h"

using ::testing::ElementsAre;

namespace {

// Screen position of the test window. The layered tests read screen pixels at kLeft + x, kTop + y,
// so these must match the position the window is created at.
constexpr int kLeft = 100;
constexpr int kTop = 100;
// Pixels in the view buffer carry alpha in the top byte, and GetPixel reads the red one back as
// RGB(255, 0, 0). kTransparent has zero alpha, so a layered window shows whatever lies beneath it
// there, and tests only check "not red" at such points.
constexpr std::uint32_t kOpaqueRed = 0xFFFF0000;
constexpr std::uint32_t kOpaqueBlue = 0xFF0000FF;
constexpr std::uint32_t kTransparent = 0x00000000;

void Fill(wkeWebView view, int width, int height, std::uint32_t (*colourAt)(int x, int y)) {
    auto* pixels = static_cast<std::uint32_t*>(standinViewBits(view));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) pixels[y * width + x] = colourAt(x, y);
}

// Reads one pixel through a WindowDC of the window. GetPixel returns a COLORREF, so the checks
// compare it with RGB().
COLORREF PixelOf(HWND window, int x, int y) {
    WindowDC dc(window);
    return GetPixel(dc.get(), x, y);
}

// Returns screen coordinates. If GetWindowRect fails, the zeroed rectangle is returned, so the
// size checks fail instead of reading garbage.
RECT WindowRect(HWND window) {
    RECT rect{};
    GetWindowRect(window, &rect);
    return rect;
}

// A 24-bit DIB section: UpdateLayeredWindow refuses per-pixel alpha from it.
class ThreeByteImage {
public:
    // The negative height makes the DIB top-down. The bitmap is selected into a fresh memory DC,
    // and the object it displaces is kept in previous_ for the destructor.
    ThreeByteImage(int width, int height) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = -height;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 24;
        info.bmiHeader.biCompression = BI_RGB;
        void* bits = nullptr;
        bitmap_.reset(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
        dc_.reset(CreateCompatibleDC(nullptr));
        previous_ = SelectObject(dc_.get(), bitmap_.get());
    }
    // Putting previous_ back deselects the bitmap before the members are destroyed in reverse
    // order, dc_ first and then bitmap_. A bitmap must not be deleted while it is still selected
    // into a DC.
    ~ThreeByteImage() { SelectObject(dc_.get(), previous_); }
    HDC dc() const { return dc_.get(); }

private:
    GdiObject bitmap_;
    MemoryDC dc_;
    HGDIOBJ previous_ = nullptr;
};

// Every test gets a 300 by 200 window at (kLeft, kTop), and Bind attaches the host to it. TearDown
// unbinds whether or not Bind ran or succeeded.
class Presentation : public ::testing::Test {
protected:
    // The engine must be started before BindWindow. transparent selects the layered path. The
    // ASSERT leaves only Bind, so a failed bind shows up as a failure with view still null.
    // Pumping lets the queued messages from binding run before the test draws.
    void Bind(bool transparent) {
        webview::EnsureEngineStarted();
        ASSERT_TRUE(host.BindWindow(window.get(), transparent));
        view = host.GetViewHandle();
        PumpMessages();
    }
    void TearDown() override { host.UnbindWindow(); }

    void PaintFrameWith(HDC dc, int x, int y, int cx, int cy) {
        const std::uintptr_t extra[] = {reinterpret_cast<std::uintptr_t>(dc), static_cast<std::uintptr_t>(x),
                                        static_cast<std::uintptr_t>(y), static_cast<std::uintptr_t>(cx),
                                        static_cast<std::uintptr_t>(cy)};
        standinFire(view, "wkeOnPaintUpdated", extra, 5);
    }

    TestWindow window{kLeft, kTop, 300, 200};
    WebViewHost host;
    wkeWebView view = nullptr;
};

// After wkeResize to 320 by 240, the 300 by 200 window gets the whole image pushed. It takes the
// image's size and keeps its top-left corner. The point (150, 230) lies outside the 10 by 10
// changed rectangle and below the old height, yet must show red.
TEST_F(Presentation, LayeredWindowGetsTheWholeImageAtItsOwnPosition) {
    Bind(true);
    wkeResize(view, 320, 240);  // the engine's image no longer matches the window
    Fill(view, 320, 240, [](int x, int) { return x < 160 ? kOpaqueRed : kTransparent; });
    ASSERT_TRUE(standinPaintFrame(view, 5, 5, 10, 10));  // a small update still pushes everything
    PumpMessages(100);

    const RECT rect = WindowRect(window.get());
    EXPECT_EQ(rect.left, kLeft);
    EXPECT_EQ(rect.top, kTop);
    EXPECT_EQ(rect.right - rect.left, 320);
    EXPECT_EQ(rect.bottom - rect.top, 240);
    WindowDC screen(nullptr);
    EXPECT_EQ(GetPixel(screen.get(), kLeft + 150, kTop + 230), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(screen.get(), kLeft + 10, kTop + 10), RGB(255, 0, 0));
    EXPECT_NE(GetPixel(screen.get(), kLeft + 170, kTop + 10), RGB(255, 0, 0));
}

// Partial frames: the screen shows what each changed, the rest stays as the frames before left it.
// What the engine changed without reporting it is not pushed: the system is told what changed.
TEST_F(Presentation, PartialFramesLeaveTheScreenAsTheImageIs) {
    Bind(true);
    constexpr std::uint32_t kOpaqueGreen = 0xFF00FF00;
    Fill(view, 300, 200, [](int, int) { return kOpaqueRed; });
    // The first frame reports the whole view, so the screen starts out all red.
    ASSERT_TRUE(standinPaintFrame(view, 0, 0, 300, 200));
    Fill(view, 300, 200,
         [](int x, int y) { return x >= 20 && x < 120 && y >= 30 && y < 130 ? kOpaqueBlue : kOpaqueRed; });
    // The second frame reports only the 100 by 100 blue square at (20, 30).
    ASSERT_TRUE(standinPaintFrame(view, 20, 30, 100, 100));
    Fill(view, 300, 200, [](int x, int y) {
        if (x >= 150 && x < 250 && y >= 80 && y < 180) return kOpaqueGreen;
        if (x >= 20 && x < 120 && y >= 30 && y < 130) return kOpaqueBlue;
        return x < 10 && y < 10 ? kOpaqueGreen : kOpaqueRed;  // the corner changes unreported
    });
    // The third frame reports only the green square. The green corner at (0, 0) to (9, 9) sits in
    // the buffer unreported, so (5, 5) must still read red.
    ASSERT_TRUE(standinPaintFrame(view, 150, 80, 100, 100));
    PumpMessages(100);

    // The points sit on the inside corners of each square: (119, 129) is the last blue pixel,
    // (120, 129) the red one right of it, and (140, 100) lies between the squares.
    const struct {
        int x, y;
        COLORREF colour;
    } expected[] = {
        {20, 30, RGB(0, 0, 255)},   {119, 129, RGB(0, 0, 255)}, {150, 80, RGB(0, 255, 0)},  {249, 179, RGB(0, 255, 0)},
        {140, 100, RGB(255, 0, 0)}, {299, 199, RGB(255, 0, 0)}, {120, 129, RGB(255, 0, 0)}, {5, 5, RGB(255, 0, 0)},
    };
    WindowDC screen(nullptr);
    for (const auto& e : expected)
        EXPECT_EQ(GetPixel(screen.get(), kLeft + e.x, kTop + e.y), e.colour) << "at " << e.x << ", " << e.y;
    // Partial frames of the same size must leave the window's size alone.
    const RECT rect = WindowRect(window.get());
    EXPECT_EQ(rect.right - rect.left, 300);
    EXPECT_EQ(rect.bottom - rect.top, 200);
}

// Without WS_EX_LAYERED a frame only invalidates. ValidateRect first empties the update region, so
// it can hold only what the frame added: x 10 + cx 30 gives right 40, and y 20 + cy 40 gives
// bottom 60. The window size must not change.
TEST_F(Presentation, WindowThatIsNotLayeredOnlyGetsTheRectangleInvalidated) {
    Bind(false);
    ValidateRect(window.get(), nullptr);
    const RECT before = WindowRect(window.get());
    ASSERT_TRUE(standinPaintFrame(view, 10, 20, 30, 40));
    RECT update{};
    ASSERT_TRUE(GetUpdateRect(window.get(), &update, FALSE));
    EXPECT_EQ(update.left, 10);
    EXPECT_EQ(update.top, 20);
    EXPECT_EQ(update.right, 40);
    EXPECT_EQ(update.bottom, 60);
    const RECT after = WindowRect(window.get());
    EXPECT_EQ(after.right - after.left, before.right - before.left);
}

// A changed rectangle whose far edge lies past the coordinate range reaches the window's edge.
TEST_F(Presentation, ChangedRectanglePastTheRangeStillInvalidatesToTheEdge) {
    Bind(false);
    const struct {
        int x, y, cx, cy;
        RECT expected;
    } cases[] = {
        {10, 20, INT_MAX, INT_MAX, {10, 20, 300, 200}},
        {-5, -5, INT_MAX, 30, {0, 0, 300, 25}},
        {250, 150, 1000, INT_MAX - 100, {250, 150, 300, 200}},
    };
    for (const auto& c : cases) {
        // Validating on each round keeps one case's region from adding to the next.
        ValidateRect(window.get(), nullptr);
        ASSERT_TRUE(standinPaintFrame(view, c.x, c.y, c.cx, c.cy));
        RECT update{};
        ASSERT_TRUE(GetUpdateRect(window.get(), &update, FALSE)) << c.x << ", " << c.y;
        EXPECT_TRUE(EqualRect(&update, &c.expected))
            << update.left << ", " << update.top << ", " << update.right << ", " << update.bottom;
    }
}

// The path is chosen per frame from the current extended style. With WS_EX_LAYERED cleared after
// binding, a frame invalidates. Once it is set again, the next frame is pushed and resizes the
// window to the view's 250 by 150. Return values are ignored because only the effects are checked.
TEST_F(Presentation, PathFollowsTheStyleFrameByFrame) {
    Bind(true);
    SetWindowLongW(window.get(), GWL_EXSTYLE, GetWindowLongW(window.get(), GWL_EXSTYLE) & ~WS_EX_LAYERED);
    PumpMessages();
    ValidateRect(window.get(), nullptr);
    standinPaintFrame(view, 1, 2, 3, 4);
    RECT update{};
    EXPECT_TRUE(GetUpdateRect(window.get(), &update, FALSE));

    SetWindowLongW(window.get(), GWL_EXSTYLE, GetWindowLongW(window.get(), GWL_EXSTYLE) | WS_EX_LAYERED);
    wkeResize(view, 250, 150);
    standinPaintFrame(view, 0, 0, 1, 1);
    const RECT rect = WindowRect(window.get());
    EXPECT_EQ(rect.right - rect.left, 250);
    EXPECT_EQ(rect.bottom - rect.top, 150);
}

// The 24-bit DC makes the first push fail, so the window can only take the image's 180 by 90
// through the second push, while keeping its position.
TEST_F(Presentation, RefusedImageGoesThroughAMemoryDC) {
    Bind(true);
    ThreeByteImage image(180, 90);
    PaintFrameWith(image.dc(), 0, 0, 10, 10);
    // Only the second UpdateLayeredWindow, from the compatible bitmap, can have sized the window.
    const RECT rect = WindowRect(window.get());
    EXPECT_EQ(rect.left, kLeft);
    EXPECT_EQ(rect.right - rect.left, 180);
    EXPECT_EQ(rect.bottom - rect.top, 90);
}

// The baseline is taken after the resize and pump, so setup objects are not counted. A leak of a
// single object per frame on any path would show as a difference of 1000. The invalidating path
// pumps so that its WM_PAINT handling is counted too.
TEST_F(Presentation, ThousandFramesOnEachPathLeaveNoGdiObjects) {
    Bind(true);
    ThreeByteImage image(64, 64);
    wkeResize(view, 64, 64);
    PumpMessages();
    const long objects = CountGdiObjects();
    for (int i = 0; i < 1000; ++i) standinPaintFrame(view, 0, 0, 64, 64);
    EXPECT_EQ(CountGdiObjects(), objects) << "layered path";
    for (int i = 0; i < 1000; ++i) PaintFrameWith(image.dc(), 0, 0, 64, 64);
    EXPECT_EQ(CountGdiObjects(), objects) << "fallback path";
    SetWindowLongW(window.get(), GWL_EXSTYLE, GetWindowLongW(window.get(), GWL_EXSTYLE) & ~WS_EX_LAYERED);
    for (int i = 0; i < 1000; ++i) standinPaintFrame(view, 0, 0, 64, 64);
    PumpMessages();
    EXPECT_EQ(CountGdiObjects(), objects) << "invalidating path";
}

// Checks the counter itself: five bitmaps raise it by exactly five and deleting them restores it.
// The leak test relies on this equality.
TEST(GdiObjectCount, SeesObjectsComeAndGo) {
    const long before = CountGdiObjects();
    HBITMAP bitmaps[5];
    for (HBITMAP& bitmap : bitmaps) bitmap = CreateBitmap(4, 4, 1, 32, nullptr);
    EXPECT_EQ(CountGdiObjects(), before + 5);
    for (HBITMAP bitmap : bitmaps) DeleteObject(bitmap);
    EXPECT_EQ(CountGdiObjects(), before);
}

// Binds without layering, fills the view blue and paints the whole window at once through
// UpdateWindow. It then clears the engine log, so each test sees only its own calls.
class Painting : public Presentation {
protected:
    void SetUp() override {
        Bind(false);
        Fill(view, 300, 200, [](int, int) { return kOpaqueBlue; });
        InvalidateRect(window.get(), nullptr, TRUE);
        UpdateWindow(window.get());
        standinClearLog();
    }
};

// After the refill with red, only the invalidated part is recopied. RECT right and bottom are
// exclusive, so (149, 119) is red and (150, 119) stays blue. The one WM_PAINT logs one repaint
// request and one view DC fetch, in that order.
TEST_F(Painting, CopiesTheUpdatedPartOfTheView) {
    ASSERT_EQ(PixelOf(window.get(), 200, 150), RGB(0, 0, 255));
    Fill(view, 300, 200, [](int, int) { return kOpaqueRed; });
    const RECT part{50, 40, 150, 120};
    InvalidateRect(window.get(), &part, TRUE);
    UpdateWindow(window.get());
    EXPECT_EQ(PixelOf(window.get(), 50, 40), RGB(255, 0, 0));
    EXPECT_EQ(PixelOf(window.get(), 149, 119), RGB(255, 0, 0));
    EXPECT_EQ(PixelOf(window.get(), 150, 119), RGB(0, 0, 255));
    EXPECT_EQ(PixelOf(window.get(), 49, 40), RGB(0, 0, 255));
    EXPECT_EQ(PixelOf(window.get(), 200, 150), RGB(0, 0, 255));
    EXPECT_THAT(EngineLogWithoutLookups(),
                ElementsAre("wkeRepaintIfNeeded(" + Id(view) + ")", "wkeGetViewDC(" + Id(view) + ")"));
}

// With nothing invalid, BeginPaint reports an empty rectangle and clips its DC to nothing, so no
// pixel can show the copy: the engine's log shows that the view was fetched for one.
TEST_F(Painting, EmptyUpdateRectangleStillCopies) {
    // Sending WM_PAINT bypasses the queue, and the handler returns 0.
    EXPECT_EQ(SendMessageW(window.get(), WM_PAINT, 0, 0), 0);
    EXPECT_THAT(EngineLogWithoutLookups(),
                ElementsAre("wkeRepaintIfNeeded(" + Id(view) + ")", "wkeGetViewDC(" + Id(view) + ")"));
    EXPECT_FALSE(window.Got(WM_PAINT));
}

}  // namespace

// What the host switches in the page's behaviour, read back from the page and from the frames the
// engine paints: zoom, mouse and touch, new windows, content security, drags and dropped files,
// a proxy per view, the device, painting while headless, garbage collection.
#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <string>

#include "browser_fixture.h"
#include "page_server.h"
#include "tests/child_process.h"
#include "tests/process_memory.h"

namespace {

class Behaviour : public BrowserEngine {
protected:
    // The readers are there once the fixture has started the engine.
    void SetUp() override {
        BrowserEngine::SetUp();
        read_ = BindScriptReaders();
        ASSERT_TRUE(read_.text);
    }

    std::string Script(const char* script) { return read_.text(host_.RunJSUtf8(script)); }

    // Until the script's value, as text, is `expected`.
    bool WaitForScript(const char* script, const std::string& expected) {
        return WaitFor([&] { return Script(script) == expected; });
    }

    COLORREF Pixel(int x, int y) { return GetPixel(wkeGetViewDC(host_.GetViewHandle()), x, y) & 0xFFFFFF; }

    bool WaitForPixel(int x, int y, COLORREF colour) {
        return WaitFor([&] { return Pixel(x, y) == colour; });
    }

    struct PixelIs {
        int x, y;
        COLORREF colour;
    };
    // Until one frame shows all of them.
    bool WaitForPixels(std::initializer_list<PixelIs> pixels) {
        return WaitFor([&] {
            return std::all_of(pixels.begin(), pixels.end(),
                               [&](const PixelIs& p) { return Pixel(p.x, p.y) == p.colour; });
        });
    }

    void Load(const std::string& url) {
        const std::wstring wide(url.begin(), url.end());
        host_.LoadURLW(text::BufferRef(wide.c_str()));
    }

    void Html(const wchar_t* html) { host_.LoadHTMLW(text::BufferRef(html)); }

    // A press, a few moves with the button down, and the release.
    void Drag(int fromX, int fromY, int toX, int toY) {
        constexpr int kSteps = 8;
        const std::string downs = Script("String(s.downs + 1)");  // the drag page's count
        SendMessageW(window_, WM_MOUSEMOVE, 0, MAKELPARAM(fromX, fromY));
        SendMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(fromX, fromY));
        // The page has the button down before the mouse moves on, as a hand gives it time to.
        WaitForScript("String(s.downs)", downs);
        for (int step = 1; step <= kSteps; ++step)
            SendMessageW(window_, WM_MOUSEMOVE, MK_LBUTTON,
                         MAKELPARAM(fromX + (toX - fromX) * step / kSteps, fromY + (toY - fromY) * step / kSteps));
        SendMessageW(window_, WM_LBUTTONUP, 0, MAKELPARAM(toX, toY));
    }

    // As the system moves the window to a monitor of another scale.
    void MoveToDpi(UINT dpi, int width, int height) {
        RECT suggested{100, 100, 100 + width, 100 + height};
        SendMessageW(window_, WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
        SetWindowPos(window_, nullptr, suggested.left, suggested.top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
    }

    ScriptReaders read_;
};

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// A blue page with a red 100 x 100 block at its corner that reports where a click hit it in CSS
// pixels.
constexpr wchar_t kBlockPage[] =
    L"<style>html,body{margin:0;height:100%;background:rgb(0,0,255)}#b{width:100px;height:100px;"
    L"background:rgb(255,0,0)}</style><div id=b></div><script>b.onclick=e=>document.title='c'+e.clientX+','+"
    L"e.clientY</script>";

TEST_F(Behaviour, ZoomLaysThePageOutSmallerAndDrawsItLargerOverTheWholeView) {
    EXPECT_EQ(host_.GetZoomFactor(), 1.0f);
    Html(kBlockPage);
    ASSERT_TRUE(WaitForScript("String(innerWidth)", "400"));
    ASSERT_TRUE(WaitForPixel(150, 50, kBlue));

    host_.SetZoomFactor(2.0f);
    EXPECT_EQ(host_.GetZoomFactor(), 2.0f);
    ASSERT_TRUE(WaitForScript("String(innerWidth)", "200"));
    // The block is 200 view pixels wide now, and the frame reaches the view's far corner.
    ASSERT_TRUE(WaitForPixel(150, 50, kRed)) << std::hex << Pixel(150, 50);
    EXPECT_EQ(Pixel(190, 190), kRed);
    EXPECT_EQ(Pixel(210, 50), kBlue);
    EXPECT_EQ(Pixel(kWidth - 1, kHeight - 1), kBlue);
    // The pointer lands where the page is drawn.
    Click(150, 150);
    ASSERT_TRUE(WaitForTitle("c75,75")) << Title();

    // A new size keeps the zoom.
    SetWindowPos(window_, nullptr, 0, 0, 600, kHeight, SWP_NOMOVE | SWP_NOZORDER);
    ASSERT_TRUE(WaitForScript("String(innerWidth)", "300"));
    ASSERT_TRUE(WaitForPixel(599, kHeight - 1, kBlue));

    // Scrolled, the zoomed page shows where it is scrolled to: the block's lower half (from CSS
    // pixel 50) at the top of the view.
    Script("document.body.style.height = '3000px', scrollTo(0, 50), ''");
    ASSERT_TRUE(WaitForPixels({{10, 90, kRed}, {10, 110, kBlue}}))
        << std::hex << Pixel(10, 90) << " " << Pixel(10, 110);
    Script("document.body.style.height = '', scrollTo(0, 0), ''");

    host_.SetZoomFactor(0.0f);  // no zoom: nothing changes
    EXPECT_EQ(host_.GetZoomFactor(), 2.0f);
    host_.SetZoomFactor(1.0f);
    ASSERT_TRUE(WaitForScript("String(innerWidth)", "600"));
    ASSERT_TRUE(WaitForPixel(150, 50, kBlue));
}

// A view image's pixel as it is stored: premultiplied BGRA, top-down.
std::uint32_t StoredPixel(HDC view, int x, int y) {
    DIBSECTION image{};
    GetObjectW(GetCurrentObject(view, OBJ_BITMAP), sizeof image, &image);
    const auto* row = static_cast<const std::uint8_t*>(image.dsBm.bmBits) + y * image.dsBm.bmWidthBytes;
    std::uint32_t pixel;
    std::memcpy(&pixel, row + x * 4, sizeof pixel);
    return pixel;
}

constexpr std::uint32_t kOpaqueWhite = 0xFFFFFFFF, kOpaqueRed = 0xFFFF0000, kClear = 0;

// Transparent, the page's empty parts let what is behind the view through (alpha 0, premultiplied
// black); switched off again, they are the page's own white, opaque.
// A screen reader's client in another process (Wine's) finds the page in the view's window: the
// document named by its title, its heading, button and text field by control type and name; and
// when it comes back after the page changed, the page as it is then.
TEST_F(Behaviour, AScreenReaderInAnotherProcessReadsThePage) {
    host_.LoadHTMLW(text::BufferRef(
        L"<title>read me</title><h1>Heading</h1><button>Press</button><input aria-label=Field value=typed>"));
    ASSERT_TRUE(WaitForTitle("read me")) << Title();
    const std::wstring client = ProgramDirectory() + L"..\\uia_client.exe";
    const std::wstring window = std::to_wstring(reinterpret_cast<std::uintptr_t>(window_));
    ChildRun run = RunChild(client, window, ProgramDirectory(), 30000);
    ASSERT_TRUE(run.finished) << run.output;
    for (const char* line :
         {"50030 document read me\n", "  50020 heading Heading\n", "50000 button Press\n", "50004 edit Field\n"})
        EXPECT_NE(run.output.find(line), std::string::npos) << line << " in\n" << run.output;
    host_.RunJSUtf8("document.querySelector('button').textContent = 'Pressed'; 1");
    EXPECT_TRUE(WaitFor([&] {
        run = RunChild(client, window, ProgramDirectory(), 30000);
        return run.output.find("50000 button Pressed\n") != std::string::npos;
    })) << run.output;
}

TEST_F(Behaviour, TransparencyComesAndGoesWithTheSwitch) {
    Html(L"<style>body{margin:0}</style><div style='width:100px;height:100px;background:rgb(255,0,0)'></div>");
    const auto stored = [&](int x, int y) { return StoredPixel(wkeGetViewDC(host_.GetViewHandle()), x, y); };
    ASSERT_TRUE(WaitFor([&] { return stored(200, 50) == kOpaqueWhite && stored(50, 50) == kOpaqueRed; }))
        << std::hex << stored(200, 50);
    for (const bool transparent : {true, false}) {
        wkeSetTransparent(host_.GetViewHandle(), transparent);
        const std::uint32_t empty = transparent ? kClear : kOpaqueWhite;
        EXPECT_TRUE(WaitFor([&] { return stored(200, 50) == empty && stored(50, 50) == kOpaqueRed; }))
            << transparent << " " << std::hex << stored(200, 50) << " " << stored(50, 50);
    }
}

// Every frame a view paints, read where its page is empty.
struct EmptyPartWatch {
    int frames = 0;
    int firstNotClear = 0;  // the first frame not clear there, counted from 1; 0: none
    bool pageShown = false;
};

void WKE_CALL OnWatchedFrame(wkeWebView view, void* param, HDC, int, int, int, int) {
    auto& watch = *static_cast<EmptyPartWatch*>(param);
    const HDC image = wkeGetViewDC(view);
    const std::uint32_t empty = StoredPixel(image, 200, 50);
    ++watch.frames;
    if (empty != kClear && !watch.firstNotClear) watch.firstNotClear = watch.frames;
    watch.pageShown = empty == kClear && StoredPixel(image, 50, 50) == kOpaqueRed;
}

// A transparent view shows what is behind it from its first frame on, as a program's first view
// does at its start: never the browser's opaque white before the page is drawn. (That white came
// as the first frame of 23 new views in 40, each made, made transparent and loaded at once.)
TEST_F(Behaviour, ANewTransparentViewNeverShowsWhiteFirst) {
    const TemporaryFile page(L"quillora-clear-page.html",
                             "<style>html,body{margin:0;background:transparent}</style>"
                             "<div style='width:100px;height:100px;background:#f00'></div>");
    ASSERT_TRUE(page.written());
    constexpr int kViews = 20;
    for (int round = 0; round < kViews; ++round) {
        EmptyPartWatch watch;
        wkeWebView view = wkeCreateWebView();
        ASSERT_TRUE(view);
        wkeSetTransparent(view, true);
        wkeResize(view, kWidth, kHeight);
        wkeOnPaintUpdated(view, reinterpret_cast<wkeCallback>(&OnWatchedFrame), &watch);
        wkeLoadW(view, page.path().c_str());
        const bool shown = WaitFor([&] { return watch.pageShown; });
        wkeDestroyWebView(view);
        ASSERT_TRUE(shown) << "view " << round;
        EXPECT_EQ(watch.firstNotClear, 0) << "view " << round << ": frame " << watch.firstNotClear << " of "
                                          << watch.frames << " not clear where the page is empty";
    }
}

// The window moves to a monitor at 150 %: the page keeps its layout in CSS pixels and draws each
// at 1.5 device pixels, sharp to the device pixel; pointer and caret follow; back at 100 % all is
// as before. The frames come as screenshots here (this browser draws at 1); the display-scale
// run shows the screencast's at the system's scale.
TEST_F(Behaviour, TheWindowsScaleGivesThePageItsPixelRatio) {
    constexpr wchar_t kPage[] =
        L"<style>html,body{margin:0;height:100%;overflow:hidden;background:rgb(0,0,255)}#b{width:100px;"
        L"height:100px;background:rgb(255,0,0)}#f{position:absolute;left:200px;top:20px;width:100px}</style><div "
        L"id=b></div><input "
        L"id=f>"
        L"<script>b.onclick=e=>document.title='c'+e.clientX+','+e.clientY</script>";
    Html(kPage);
    ASSERT_TRUE(WaitForScript("String(innerWidth)", "400"));
    MoveToDpi(144, 600, 450);
    const char* metrics = "[devicePixelRatio, innerWidth, innerHeight].join()";
    ASSERT_TRUE(WaitForScript(metrics, "1.5,400,300")) << Script(metrics);
    // The block's edge falls between device pixels 149 and 150: nothing blends across it. (Frames
    // on the way there, drawn before the page's new layout, may show anything.)
    ASSERT_TRUE(WaitForPixels({{149, 149, kRed}, {150, 100, kBlue}, {100, 150, kBlue}, {599, 449, kBlue}}))
        << std::hex << Pixel(149, 149) << " " << Pixel(150, 100) << " " << Pixel(100, 150) << " " << Pixel(599, 449);
    Click(120, 60);
    ASSERT_TRUE(WaitForTitle("c80,40")) << Title();
    Script("f.focus(), ''");
    wkeRect caret{};
    ASSERT_TRUE(WaitFor([&] {
        wkeGetCaretRect(&caret, host_.GetViewHandle());
        return caret.h > 0;
    }));
    // The field begins at CSS pixel 200: 300 device pixels.
    EXPECT_GE(caret.x, 300);
    EXPECT_LT(caret.x, 320);
    EXPECT_GE(caret.y, 30);
    // The zoom stays the page's own: zoom 2 at 150 % is three device pixels per CSS pixel. (The
    // field leaves the focus first, or the browser would scroll it into the smaller layout.)
    Script("f.blur(), ''");
    host_.SetZoomFactor(2.0f);
    ASSERT_TRUE(WaitForScript(metrics, "3,200,150")) << Script(metrics);
    ASSERT_TRUE(WaitForPixels({{299, 299, kRed}, {300, 100, kBlue}})) << std::hex << Pixel(299, 299);
    EXPECT_EQ(host_.GetZoomFactor(), 2.0f);
    host_.SetZoomFactor(1.0f);
    ASSERT_TRUE(WaitForScript(metrics, "1.5,400,300")) << Script(metrics);

    MoveToDpi(96, kWidth, kHeight);
    ASSERT_TRUE(WaitForScript(metrics, "1,400,300")) << Script(metrics);
    ASSERT_TRUE(WaitForPixels({{99, 99, kRed}, {100, 50, kBlue}, {50, 100, kBlue}}));
}

// The content's size is in the view's pixels, as a host that sizes its window to it needs: a page
// of 2000 x 3000 CSS pixels is 3000 x 4500 at 144 DPI, and 6000 x 9000 with zoom 2 on top.
TEST_F(Behaviour, TheContentsSizeIsInTheViewsPixels) {
    Html(L"<style>html,body{margin:0}#b{width:2000px;height:3000px;background:rgb(255,0,0)}</style><div id=b></div>");
    ASSERT_TRUE(WaitForScript("String(document.documentElement.scrollWidth)", "2000"));
    const auto size = [this] {
        return std::to_string(host_.GetContentWidth()) + "x" + std::to_string(host_.GetContentHeight());
    };
    EXPECT_EQ(size(), "2000x3000");
    MoveToDpi(144, 600, 450);
    ASSERT_TRUE(WaitForScript("String(devicePixelRatio)", "1.5"));
    EXPECT_EQ(size(), "3000x4500");
    host_.SetZoomFactor(2.0f);
    ASSERT_TRUE(WaitForScript("String(devicePixelRatio)", "3"));
    EXPECT_EQ(size(), "6000x9000");
    host_.SetZoomFactor(1.0f);
    MoveToDpi(96, kWidth, kHeight);
    ASSERT_TRUE(WaitForScript("String(devicePixelRatio)", "1"));
}

// The C locale of a host whose numbers take a decimal comma, for the test's time.
class CommaLocale {
public:
    CommaLocale() : previous_(std::setlocale(LC_NUMERIC, nullptr)) { std::setlocale(LC_NUMERIC, "German"); }
    CommaLocale(const CommaLocale&) = delete;
    CommaLocale& operator=(const CommaLocale&) = delete;
    ~CommaLocale() { std::setlocale(LC_NUMERIC, previous_.c_str()); }

private:
    const std::string previous_;
};

// The host's volume reaches the page's media: those there, those added later, the next page's;
// outside 0 to 1 it is brought to the nearest. Whatever the host's locale writes numbers with.
TEST_F(Behaviour, TheMediaVolumeReachesThePagesMedia) {
    const CommaLocale german;
    ASSERT_EQ(std::to_string(0.25), "0,250000");
    Html(L"<title>media</title><audio id=a></audio>");
    ASSERT_TRUE(WaitForTitle("media")) << Title();
    host_.SetMediaVolume(0.25f);
    EXPECT_EQ(host_.GetMediaVolume(), 0.25f);
    EXPECT_TRUE(WaitForScript("String(a.volume)", "0.25")) << Script("String(a.volume)");
    Script("document.body.appendChild(Object.assign(document.createElement('video'), {id: 'v', src: 'data:,'})), ''");
    EXPECT_TRUE(WaitForScript("String(v.volume)", "0.25")) << Script("String(v.volume)");
    Html(L"<title>next</title><audio id=b src='data:,'></audio>");
    ASSERT_TRUE(WaitForTitle("next")) << Title();
    EXPECT_TRUE(WaitForScript("String(b.volume)", "0.25")) << Script("String(b.volume)");
    host_.SetMediaVolume(2.0f);
    EXPECT_EQ(host_.GetMediaVolume(), 1.0f);
    EXPECT_TRUE(WaitForScript("String(b.volume)", "1")) << Script("String(b.volume)");
}

// The volume reaches the media of every frame: one of the page's origin and one of another
// (drawn in a process of its own), each reporting its element's volume to the page.
TEST_F(Behaviour, TheMediaVolumeReachesEveryFrame) {
    PageServer server(
        "<title>-</title><script>if (window === top) { const volumes = {}; addEventListener('message', e => {"
        " volumes[e.data[0]] = e.data[1]; document.title = JSON.stringify(volumes); }); document.write('<iframe "
        "src=\"/same\"></iframe><iframe src=\"http://localhost:' + location.port + '/cross\"></iframe>'); } "
        "else { document.write('<audio id=a></audio>'); const name = location.pathname.slice(1); "
        "setInterval(() => parent.postMessage([name, a.volume], '*'), 100); }</script>",
        "");
    Load(server.url());
    ASSERT_TRUE(WaitForTitle("\"cross\":")) << Title();
    ASSERT_TRUE(WaitForTitle("\"same\":")) << Title();
    host_.SetMediaVolume(0.25f);
    EXPECT_TRUE(WaitFor([&] {
        const std::string title = Title();
        return title.find("\"same\":0.25") != std::string::npos && title.find("\"cross\":0.25") != std::string::npos;
    })) << Title();
}

TEST_F(Behaviour, AClickWithTheMouseSwitchedOffDoesNotReachThePage) {
    host_.SetMouseEnabled(false);
    Click(100, 70);
    host_.SetMouseEnabled(true);
    Click(110, 80);
    // Input arrives in order: the second click coming alone shows the first did not.
    ASSERT_TRUE(WaitForTitle("\"clicks\":[[110,80]]")) << Title();
}

TEST_F(Behaviour, TouchOnGivesThePageATouchScreen) {
    const char* touch = "JSON.stringify(['ontouchstart' in window, navigator.maxTouchPoints])";
    EXPECT_EQ(Script(touch), "[false,0]");
    host_.SetDeviceParameter("navigator.maxTouchPoints", nullptr, 3);
    host_.SetTouchEnabled(true);
    ASSERT_TRUE(WaitForScript("navigator.maxTouchPoints", "3"));
    host_.Reload();  // the touch events' handlers come with a new document
    ASSERT_TRUE(WaitForScript(touch, "[true,3]")) << Script(touch);
    host_.SetTouchEnabled(false);
    ASSERT_TRUE(WaitForScript("navigator.maxTouchPoints", "0"));
}

TEST_F(Behaviour, WithoutCspChecksAnInlineScriptRunsThatThePolicyForbids) {
    PageServer server("<title>blocked</title><script>document.title = 'ran'</script>", "",
                      "Content-Security-Policy: script-src 'none'\r\n");
    ASSERT_FALSE(server.url().empty());
    Load(server.url());
    ASSERT_TRUE(WaitForScript("document.readyState + ' ' + document.title", "complete blocked"));
    host_.SetCspCheckEnable(false);
    host_.Reload();
    ASSERT_TRUE(WaitForTitle("ran")) << Title();
    host_.SetCspCheckEnable(true);
    host_.Reload();
    ASSERT_TRUE(WaitForScript("document.readyState + ' ' + document.title", "complete blocked"));
}

TEST_F(Behaviour, AProxyOfTheViewCarriesItsRequestsAndSurvivesTheNewPage) {
    PageServer proxy("<title>through the proxy</title>", "");
    ASSERT_NE(proxy.port(), 0);
    host_.SetDeviceParameter("screen.width", nullptr, 1234);
    Load("http://some-unresolvable.example/");
    ASSERT_TRUE(WaitFor([&] { return host_.IsLoadingFailed(); }));
    EXPECT_NE(Title(), "through the proxy");

    constexpr int kHttpProxy = 1;
    host_.SetViewProxy(kHttpProxy, "127.0.0.1", proxy.port());
    ASSERT_TRUE(WaitForTitle("through the proxy")) << Title();
    // The page was made again, with what the host had set.
    EXPECT_EQ(Script("String(screen.width)"), "1234");

    host_.SetViewProxy(0, "", 0);
    ASSERT_TRUE(WaitFor([&] { return host_.IsLoadingFailed(); }));
    EXPECT_NE(Title(), "through the proxy");
}

TEST_F(Behaviour, AProxyThatAsksForCredentialsGetsTheViewsOwn) {
    PageServer proxy("<title>through the proxy</title>", "");
    ASSERT_NE(proxy.port(), 0);
    proxy.RequireProxyCredentials("dXNlcjpwYTU1");  // user:pa55
    constexpr int kHttpProxy = 1;
    host_.SetViewProxy(kHttpProxy, "127.0.0.1", proxy.port(), "user", "wrong");
    Load("http://some-unresolvable.example/");
    ASSERT_TRUE(WaitFor([&] { return host_.IsLoadingFailed(); }));
    EXPECT_NE(Title(), "through the proxy");
    host_.SetViewProxy(kHttpProxy, "127.0.0.1", proxy.port(), "user", "pa55");
    host_.Reload();
    ASSERT_TRUE(WaitForTitle("through the proxy")) << Title();
}

struct DeviceCase {
    const char* name;
    int value;
    const char* script;
    const char* seen;
};

// Before any call, and again once the host gives its sides back (0), the page sees the real
// screen, not the headless browser's own.
TEST_F(Behaviour, DeviceParametersAreWhatThePageSees) {
    const std::string desktop =
        std::to_string(GetSystemMetrics(SM_CXSCREEN)) + "x" + std::to_string(GetSystemMetrics(SM_CYSCREEN));
    const char* screen = "screen.width + 'x' + screen.height";
    EXPECT_TRUE(WaitForScript(screen, desktop)) << Script(screen);
    const DeviceCase cases[] = {
        {"screen.width", 1234, "String(screen.width)", "1234"},
        {"screen.height", 567, "String(screen.height)", "567"},
        {"navigator.hardwareConcurrency", 3, "String(navigator.hardwareConcurrency)", "3"},
    };
    for (const DeviceCase& c : cases) {
        host_.SetDeviceParameter(c.name, nullptr, c.value);
        EXPECT_TRUE(WaitForScript(c.script, c.seen)) << c.name << ": " << Script(c.script);
    }
    host_.SetDeviceParameter("screen.width", nullptr, 0);
    host_.SetDeviceParameter("screen.height", nullptr, 0);
    EXPECT_TRUE(WaitForScript(screen, desktop)) << Script(screen);
}

// Each path is the page's title; the link opens another window.
constexpr char kPathPage[] =
    "<title>-</title><a id=away target=_blank href=/linked style='position:absolute;left:0;top:0;width:100px;"
    "height:100px;background:red'>away</a><script>document.title = location.pathname</script>";

int g_newWindowsAsked = 0;

// Refuses every new window.
wkeWebView __stdcall RefuseNewWindow(wkeWebView, void*, int, wkeString, wkeString) {
    ++g_newWindowsAsked;
    return nullptr;
}

TEST_F(Behaviour, NewWindowsSwitchedOffOpenInTheViewWithoutAsking) {
    PageServer server(kPathPage, "");
    Load(server.url() + "first");
    ASSERT_TRUE(WaitForTitle("/first")) << Title();
    g_newWindowsAsked = 0;
    host_.OnCreateView(reinterpret_cast<const void*>(&RefuseNewWindow));
    Click(50, 50);  // allowed: the routine is asked, refuses, and the page stays
    ASSERT_TRUE(WaitFor([] { return g_newWindowsAsked == 1; }));
    EXPECT_EQ(Title(), "/first");

    host_.SetNavigationToNewWindowEnable(false);
    host_.RunJSUtf8("window.open('/second')");
    ASSERT_TRUE(WaitForTitle("/second")) << Title();
    Click(50, 50);
    ASSERT_TRUE(WaitForTitle("/linked")) << Title();
    EXPECT_EQ(g_newWindowsAsked, 1);  // switched off, nobody is asked

    // Switched on, off and on again before the browser answered: the next document asks again.
    host_.SetNavigationToNewWindowEnable(true);
    host_.SetNavigationToNewWindowEnable(false);
    host_.SetNavigationToNewWindowEnable(true);
    host_.RunJSUtf8("0");  // answered after the script's identifier, which then waits to be handled
    PumpMessages();
    Load(server.url() + "third");
    ASSERT_TRUE(WaitForTitle("/third")) << Title();
    Click(50, 50);
    ASSERT_TRUE(WaitFor([] { return g_newWindowsAsked == 2; }));
    EXPECT_EQ(Title(), "/third");
}

// A draggable block and a zone that counts what is dropped on it, with the files' names.
constexpr wchar_t kDragPage[] =
    L"<div id=a draggable=true style='position:absolute;left:10px;top:10px;width:50px;height:50px;background:red'>"
    L"</div><div id=z style='position:absolute;left:200px;top:10px;width:100px;height:100px;background:blue'></div>"
    L"<div id=o style='position:absolute;left:10px;top:200px;width:50px;height:50px'></div><script>const s={starts:0,"
    L"ends:0,drops:[],clicks:0,downs:0};const "
    L"r=()=>document.title=JSON.stringify(s);a.ondragstart=()=>{s.starts++;r()};a.ondragend=()=>{s.ends++;r()};a."
    L"onmousedown=()=>{s.downs++;r()};"
    L"z.ondragover=e=>e.preventDefault();z.ondrop=e=>{e.preventDefault();s.drops.push([...e.dataTransfer.files]"
    L".map(f=>f.name).join()||'data');r()};o.onclick=()=>{s.clicks++;r()};r()</script>";

TEST_F(Behaviour, ADragSwitchedOffEndsWhereItStartedAndDropsNothing) {
    Html(kDragPage);
    ASSERT_TRUE(WaitForTitle("{\"starts\":0,\"ends\":0,\"drops\":[],\"clicks\":0,")) << Title();
    host_.SetDragEnable(false);
    Drag(30, 30, 250, 40);
    ASSERT_TRUE(WaitForTitle("{\"starts\":1,\"ends\":1,")) << Title();
    Click(30, 220);  // the drag is over: the mouse is the page's again
    ASSERT_TRUE(WaitForTitle("{\"starts\":1,\"ends\":1,\"drops\":[],\"clicks\":1,")) << Title();
}

TEST_F(Behaviour, DraggedFilesAreDroppedWhereTheHostSays) {
    const TemporaryFile dropped(L"quillora-dropped.txt", "");
    ASSERT_TRUE(dropped.written());
    const std::string name = Narrow(dropped.path());
    const char* names[] = {name.c_str()};
    Html(kDragPage);
    ASSERT_TRUE(WaitForTitle("{\"starts\":0,\"ends\":0,\"drops\":[],\"clicks\":0,")) << Title();
    host_.SetDragDropEnable(false);
    host_.SetDragFiles(250, 40, 0, 0, names, 1);
    host_.SetDragDropEnable(true);
    host_.SetDragFiles(250, 40, 0, 0, names, 1);
    // The second drop arriving alone shows the first did not.
    EXPECT_TRUE(WaitForTitle("\"drops\":[\"quillora-dropped.txt\"],")) << Title();
    host_.SetDragFiles(20, 20, 0, 0, names, 1);  // outside the zone: nothing more
    Click(30, 220);
    EXPECT_TRUE(WaitForTitle("\"drops\":[\"quillora-dropped.txt\"],\"clicks\":1,")) << Title();
}

// The engine frees the strings the host makes for each drag (the host never does): a thousand
// drags of a long name leave the process as large as it was, where the names alone weigh 64 MB.
TEST_F(Behaviour, RepeatedDragsOfFilesDoNotGrowTheProcess) {
    constexpr int kDrags = 1000;
    constexpr SIZE_T kLeeway = 8u << 20;
    const std::string name(32 * 1024, 'x');  // 64 kB in UTF-16
    const char* names[] = {name.c_str()};
    host_.SetDragDropEnable(false);  // nothing reaches the page: the strings alone are measured
    host_.SetDragFiles(250, 40, 0, 0, names, 1);
    const SIZE_T before = PrivateBytes();
    for (int drag = 0; drag < kDrags; ++drag) host_.SetDragFiles(250, 40, 0, 0, names, 1);
    const SIZE_T after = PrivateBytes();
    EXPECT_LT(after, before + kLeeway) << before << " bytes before, " << after << " after";
}

TEST_F(Behaviour, HeadlessThePageRunsOnAndPaintsNothing) {
    ASSERT_TRUE(WaitForPixel(5, 5, RGB(255, 255, 255)));
    host_.SetHeadlessEnabled(true);
    EXPECT_TRUE(host_.IsAwake());
    host_.RunJSUtf8("document.body.style.background = 'rgb(255, 0, 0)'");
    // The page's timers and frames go on; it has drawn the change twice over before the look.
    EXPECT_EQ(Script("new Promise(r => setTimeout(() => requestAnimationFrame(() => requestAnimationFrame(() => "
                     "r('ran'))), 10))"),
              "ran");
    PumpMessages();
    EXPECT_EQ(Pixel(5, 5), RGB(255, 255, 255));
    host_.Sleep();
    host_.Wake();  // awake, but still headless
    host_.RunJSUtf8("document.body.style.background = 'rgb(0, 0, 255)'");
    EXPECT_EQ(Script("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r('drawn'))))"),
              "drawn");
    PumpMessages();
    EXPECT_EQ(Pixel(5, 5), RGB(255, 255, 255));
    host_.SetHeadlessEnabled(false);
    ASSERT_TRUE(WaitForPixel(5, 5, kBlue)) << std::hex << Pixel(5, 5);
}

TEST_F(Behaviour, GarbageCollectionFreesWhatOnlyAWeakReferenceHolds) {
    const char* collected = "String(window.weak.deref() === undefined)";
    host_.RunJSUtf8("window.weak = new WeakRef(new Array(100000).fill(1))");
    EXPECT_EQ(Script(collected), "false");
    host_.GC(0);
    // The page lets go of what a weak reference held once the task that made it is over.
    EXPECT_TRUE(WaitForScript(collected, "true"));
    // Again and again, every second.
    host_.GC(1);
    host_.RunJSUtf8("window.weak = new WeakRef(new Array(100000).fill(2))");
    EXPECT_TRUE(WaitForScript(collected, "true"));
    host_.GC(0);
}

TEST_F(Behaviour, WithoutTheCacheEveryLoadGoesToTheServer) {
    PageServer server("<title>cached</title><img src=/picture>", "", "Cache-Control: max-age=3600\r\n");
    auto pictureRequests = [&] { return server.CountRequests("GET /picture "); };
    auto loaded = [&](const char* path) {
        Load(server.url() + path);
        return WaitForScript("location.pathname + ' ' + document.readyState", std::string("/") + path + " complete");
    };
    ASSERT_TRUE(loaded("first"));
    EXPECT_EQ(pictureRequests(), 1);
    // The browser stores the picture a moment after the page is complete; a look that never goes
    // to the server tells when. (Should it not, the looks that missed tell whether the browser never
    // stored the picture or a look never ended.)
    ASSERT_TRUE(
        WaitForScript("(window.look ||= fetch('/picture', {cache: 'only-if-cached', mode: 'same-origin'})"
                      ".then(r => window.cached = r.ok, () => { window.look = null; window.missed = "
                      "(window.missed || 0) + 1; }), String(window.cached === true))",
                      "true"))
        << Script("`${window.missed || 0} looks missed, the last ${window.look ? 'still waiting' : 'ended'}`")
        << "; picture requests: " << pictureRequests();
    ASSERT_TRUE(loaded("second"));
    EXPECT_EQ(pictureRequests(), 1);  // from the cache
    host_.SetMemoryCacheEnable(false);
    ASSERT_TRUE(loaded("third"));
    EXPECT_EQ(pictureRequests(), 2);
}

void __stdcall CountShown(wkeWebView, void* count) { ++*static_cast<int*>(count); }

using Internet = unique_any<HINTERNET, WinHttpCloseHandle>;

// A request to the loopback's `port`, as the tools' page makes it; closed with its owners.
struct LoopbackRequest {
    LoopbackRequest(int port, const std::wstring& path)
        : session(
              WinHttpOpen(L"test", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)),
          connection(session ? WinHttpConnect(session.get(), L"127.0.0.1", static_cast<INTERNET_PORT>(port), 0)
                             : nullptr),
          request(connection ? WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                                  WINHTTP_DEFAULT_ACCEPT_TYPES, 0)
                             : nullptr) {}
    // Sends it and reads the answer's head; the status, 0 without an answer.
    DWORD Send(const std::wstring& headers = {}) {
        DWORD status = 0;
        DWORD size = sizeof status;
        if (!request ||
            !WinHttpSendRequest(request.get(), headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : headers.c_str(),
                                static_cast<DWORD>(headers.size()), nullptr, 0, 0, 0) ||
            !WinHttpReceiveResponse(request.get(), nullptr) ||
            !WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX))
            return 0;
        return status;
    }
    std::string Body() {
        std::string body;
        char buffer[8192];
        DWORD read = 0;
        while (WinHttpReadData(request.get(), buffer, sizeof buffer, &read) && read > 0) body.append(buffer, read);
        return body;
    }

    Internet session, connection, request;
};

// The status of a WebSocket upgrade to `path`, as the tools ask for it; 0 without an answer.
DWORD UpgradeStatus(int port, const std::wstring& path) {
    LoopbackRequest upgrade(port, path);
    if (!upgrade.request || !WinHttpSetOption(upgrade.request.get(), WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0))
        return 0;
    return upgrade.Send(L"Origin: http://127.0.0.1:" + std::to_wstring(port));
}

// Through the tools' WebSocket at `path`: sends `command` (id 1) and returns the answer to it.
std::string AskThroughTheTools(int port, const std::wstring& path, const std::string& command) {
    LoopbackRequest upgrade(port, path);
    if (!upgrade.request ||
        !WinHttpSetOption(upgrade.request.get(), WINHTTP_OPTION_UPGRADE_TO_WEB_SOCKET, nullptr, 0) ||
        upgrade.Send() != HTTP_STATUS_SWITCH_PROTOCOLS)
        return "(no upgrade)";
    Internet socket(WinHttpWebSocketCompleteUpgrade(upgrade.request.get(), 0));
    if (!socket || WinHttpWebSocketSend(socket.get(), WINHTTP_WEB_SOCKET_UTF8_MESSAGE_BUFFER_TYPE,
                                        const_cast<char*>(command.data()), static_cast<DWORD>(command.size())) != 0)
        return "(not sent)";
    std::string message;
    for (;;) {
        char buffer[4096];
        DWORD read = 0;
        WINHTTP_WEB_SOCKET_BUFFER_TYPE type{};
        if (WinHttpWebSocketReceive(socket.get(), buffer, sizeof buffer, &read, &type) != 0) return "(closed)";
        message.append(buffer, read);
        if (type == WINHTTP_WEB_SOCKET_UTF8_FRAGMENT_BUFFER_TYPE) continue;
        if (message.find("\"id\":1") != std::string::npos) break;
        message.clear();  // an event
    }
    WinHttpWebSocketClose(socket.get(), WINHTTP_WEB_SOCKET_SUCCESS_CLOSE_STATUS, nullptr, 0);
    return message;
}

// The page's developer tools open in the machine's browser (under the test run, a recorder of the
// addresses it is given) from a bridge of the engine's: on the loopback, only from this call until
// the tools close, every address behind a token that only the opened address holds. The tools'
// files come from the browser's bundle; their WebSocket reaches the page as it was, its script
// state kept (the browser was not started again).
TEST_F(Behaviour, DeveloperToolsOpenForThePageWithoutARestart) {
    const char* opened = std::getenv("QUILLORA_OPENED");
    ASSERT_NE(opened, nullptr) << "run through CTest, which puts the recorder on PATH";
    std::string path = std::string("Z:") + opened;
    std::replace(path.begin(), path.end(), '/', '\\');
    std::ofstream(path, std::ios::trunc).close();
    host_.RunJSUtf8("window.kept = 'the page as it was'");
    int shown = 0;
    host_.ShowDevtoolsW(reinterpret_cast<const void*>(&CountShown), text::BufferRef(L""), &shown);
    ASSERT_TRUE(WaitFor([&] { return shown == 1; }));
    std::string address;
    ASSERT_TRUE(WaitFor([&] { return static_cast<bool>(std::getline(std::ifstream(path), address)); }));
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(
        address, parts,
        std::regex(R"(http://127\.0\.0\.1:(\d+)(/[0-9a-f]{32}/)devtools/inspector\.html\?ws=127\.0\.0\.1:\1\2page)")))
        << address;
    const int port = std::stoi(parts[1]);
    const std::wstring token(parts[2].first, parts[2].second);

    LoopbackRequest tools(port, token + L"devtools/inspector.html");
    EXPECT_EQ(tools.Send(), HTTP_STATUS_OK);
    EXPECT_NE(tools.Body().find("<html"), std::string::npos);
    EXPECT_EQ(LoopbackRequest(port, L"/0123456789abcdef0123456789abcdef/devtools/inspector.html").Send(),
              HTTP_STATUS_NOT_FOUND);
    EXPECT_EQ(LoopbackRequest(port, token + L"devtools/../../secret").Send(), HTTP_STATUS_NOT_FOUND);
    EXPECT_NE(UpgradeStatus(port, L"/0123456789abcdef0123456789abcdef/page"), HTTP_STATUS_SWITCH_PROTOCOLS);

    const std::string answer = AskThroughTheTools(
        port, token + L"page",
        R"({"id":1,"method":"Runtime.evaluate","params":{"expression":"kept","returnByValue":true}})");
    EXPECT_NE(answer.find("\"value\":\"the page as it was\""), std::string::npos) << answer;
    EXPECT_NE(Title().find("\"clicks\":[]"), std::string::npos) << Title();
    // The tools closed: nothing listens.
    EXPECT_TRUE(WaitFor([&] { return LoopbackRequest(port, token + L"devtools/inspector.html").Send() == 0; }));
}

}  // namespace

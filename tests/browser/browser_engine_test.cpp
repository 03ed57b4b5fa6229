// WebViewHost on a plain window with the browser engine beside this program, and a fixture page
// that reports in its title what reached it: each input is read back from the page itself.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "browser_fixture.h"
#include "engine/wke_events.h"
#include "engines/browser/sockets.h"
#include "page_server.h"
#include "tests/fresh_process.h"

namespace {

// The Control key as this thread's key state has it, which the engine reads with each key.
void HoldControl(bool held) {
    BYTE keys[256] = {};
    GetKeyboardState(keys);
    keys[VK_CONTROL] = held ? 0x80 : 0;
    SetKeyboardState(keys);
}

TEST_F(BrowserEngine, AClickReachesTheElementUnderThePointer) {
    Click(300, 250);  // nothing there
    Click(100, 70);
    ASSERT_TRUE(WaitForTitle("\"clicks\":[[100,70]]")) << Title();
}

TEST_F(BrowserEngine, TabMovesIntoTheInputAndTypedTextArrivesOnce) {
    SendMessageW(window_, WM_SETFOCUS, 0, 0);
    Key(VK_TAB, L"\t");  // the button
    Key(VK_TAB, L"\t");  // the input
    ASSERT_TRUE(WaitForTitle("\"fieldFocused\":true")) << Title();
    Key('H', L"h");
    Key(VK_OEM_7, L"\u00e9");
    Key('L', L"l");
    Key('L', L"l");
    Key('O', L"o");
    Key(VK_SPACE, L" ");
    Key(VK_PROCESSKEY, L"\xd83d\xde00");  // one character as a surrogate pair
    Key(VK_BACK, L"\b");
    Key('X', L"x");
    ASSERT_TRUE(WaitForTitle("\"value\":\"h\u00e9llo x\"")) << Title();
    // A second half alone is no character: nothing is sent, and the engine says so.
    const wkeWebView view = host_.GetViewHandle();
    EXPECT_FALSE(wkeFireKeyPressEvent(view, 0xde00, 0, false));
    EXPECT_TRUE(wkeFireKeyPressEvent(view, 0xd83d, 0, false));  // a first half waits for its second
    EXPECT_TRUE(wkeFireKeyPressEvent(view, 0xde00, 0, false));
    ASSERT_TRUE(WaitForTitle("\"value\":\"h\u00e9llo x\U0001F600\"")) << Title();
}

TEST_F(BrowserEngine, TheWheelScrollsThePage) {
    // The pointer comes to the page first, as a hand on the mouse brings it.
    SendMessageW(window_, WM_MOUSEMOVE, 0, MAKELPARAM(100, 100));
    POINT screen{100, 100};
    ClientToScreen(window_, &screen);
    SendMessageW(window_, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)),
                 MAKELPARAM(screen.x, screen.y));
    ASSERT_TRUE(WaitForTitle("\"scrollY\":120")) << Title();
}

TEST_F(BrowserEngine, FocusInAndOutReachThePage) {
    ASSERT_TRUE(WaitForTitle("\"focusEvent\":\"\",\"hasFocus\":false")) << Title();
    SendMessageW(window_, WM_SETFOCUS, 0, 0);
    ASSERT_TRUE(WaitForTitle("\"focusEvent\":\"focus\",\"hasFocus\":true")) << Title();
    SendMessageW(window_, WM_KILLFOCUS, 0, 0);
    ASSERT_TRUE(WaitForTitle("\"focusEvent\":\"blur\",\"hasFocus\":false")) << Title();
}

TEST_F(BrowserEngine, HistoryGoesBackAndForward) {
    const std::string first = Url();
    EXPECT_EQ(first.rfind("file://", 0), 0u) << first;
    EXPECT_NE(first.find("/fixture/fixture.html"), std::string::npos) << first;
    ASSERT_TRUE(WaitFor([&] { return !host_.CanGoBack(); }));  // the first page the view loaded
    host_.LoadHTMLW(text::BufferRef(L"<title>second page</title>"));
    ASSERT_TRUE(WaitForTitle("second page")) << Title();
    ASSERT_TRUE(WaitFor([&] { return Url().rfind("data:text/html", 0) == 0; })) << Url();
    EXPECT_TRUE(host_.CanGoBack());
    EXPECT_FALSE(host_.CanGoForward());
    ASSERT_TRUE(host_.GoBack());
    ASSERT_TRUE(WaitForTitle("\"clicks\":[]")) << Title();
    ASSERT_TRUE(WaitFor([&] { return Url() == first; })) << Url();
    EXPECT_TRUE(host_.CanGoForward());
    EXPECT_FALSE(host_.GoBack());  // nothing before the first page
    ASSERT_TRUE(host_.GoForward());
    ASSERT_TRUE(WaitForTitle("second page")) << Title();
}

// From the moment a load starts the state is the load's, not the old document's; a failure ends
// with the next good load, the host's or not (here: back).
TEST_F(BrowserEngine, LoadingStateFollowsThePage) {
    ASSERT_TRUE(WaitFor([&] { return LoadingState() == "01011"; })) << LoadingState();
    host_.LoadHTMLW(text::BufferRef(L"<title>next</title>"));
    EXPECT_EQ(LoadingState(), "10000");
    ASSERT_TRUE(WaitFor([&] { return LoadingState() == "01011" && Title() == "next"; })) << LoadingState();
    host_.LoadURLW(text::BufferRef(L"file:///nonexistent/quillora/page.html"));
    ASSERT_TRUE(WaitFor([&] { return LoadingState().substr(0, 4) == "0011"; })) << LoadingState();
    host_.GoBack();
    ASSERT_TRUE(WaitFor([&] { return LoadingState() == "01011" && Title() == "next"; })) << LoadingState();
    host_.LoadHTMLW(text::BufferRef(L"<title>after</title>"));
    ASSERT_TRUE(WaitFor([&] { return LoadingState() == "01011" && Title() == "after"; })) << LoadingState();
}

// A server that takes connections and never answers.
class SilentServer {
public:
    SilentServer() {
        if (!winsock_.Start()) return;
        listener_ = browser::ListenOnLoopback(8);
        if (listener_.socket) url_ = L"http://127.0.0.1:" + std::to_wstring(listener_.port) + L"/never";
    }
    const std::wstring& url() const { return url_; }

private:
    browser::Winsock winsock_;
    browser::Listener listener_;
    std::wstring url_;
};

// A load that never ends, stopped: the view is no longer loading and stays on its page, alive.
TEST_F(BrowserEngine, StopLoadingLeavesThePageWhereItWas) {
    const std::string first = Url();
    SilentServer server;
    ASSERT_FALSE(server.url().empty());
    host_.LoadURLW(text::BufferRef(server.url().c_str()));
    ASSERT_TRUE(host_.IsLoading());
    host_.StopLoading();
    ASSERT_TRUE(WaitFor([&] { return !host_.IsLoading(); })) << LoadingState();
    EXPECT_EQ(Url(), first);
    Click(100, 70);
    EXPECT_TRUE(WaitForTitle("\"clicks\":[[100,70]]")) << Title();
}

// From the moment the host asks for its first load the view answers that address, not that of the
// empty document its page was made with: while the page is made, and while the server (here one
// that never answers) keeps the navigation waiting.
TEST_F(BrowserEngine, TheFirstLoadsAddressIsTheViewsWhileItLoads) {
    PageServer server("<title>never</title>", "");
    server.NeverAnswer("/never");
    const std::string address = server.url() + "never";
    HWND window = CreateWindowExW(0, L"STATIC", L"fresh view", WS_POPUP | WS_VISIBLE, 200, 200, kWidth, kHeight,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    WebViewHost fresh;
    ASSERT_TRUE(fresh.BindWindow(window, false));
    const std::wstring wide(address.begin(), address.end());
    fresh.LoadURLW(text::BufferRef(wide.c_str()));
    EXPECT_EQ(std::string(fresh.GetURLUtf8().c_str()), address);
    ASSERT_TRUE(WaitFor([&] { return server.CountRequests("GET /never ") == 1; })) << server.Requests();
    EXPECT_EQ(std::string(fresh.GetURLUtf8().c_str()), address);
    EXPECT_TRUE(fresh.IsLoading());
    DestroyWindow(window);
}

// Before the host asks for a load the view has no address, even once its page (an empty document)
// is there.
TEST_F(BrowserEngine, AViewHasNoAddressBeforeItsFirstLoad) {
    ClientView fresh;
    ASSERT_TRUE(fresh.Bind());
    ASSERT_TRUE(WaitFor([&] { return fresh.host().IsDocumentReady(); }));
    EXPECT_EQ(std::string(fresh.host().GetURLUtf8().c_str()), "");
}

// A file by its path, a name outside the system's code page included.
TEST_F(BrowserEngine, AFileLoadsByItsPath) {
    const TemporaryFile page(L"\u65f6\u949f \u00e9t\u00e9.html", "<title>\xe6\x96\x87\xe4\xbb\xb6 file</title>");
    ASSERT_TRUE(page.written());
    host_.LoadFileW(text::BufferRef(page.path().c_str()));
    EXPECT_TRUE(WaitForTitle("\xe6\x96\x87\xe4\xbb\xb6 file")) << Title();
    EXPECT_NE(Url().find("/%E6%97%B6%E9%92%9F%20%C3%A9t%C3%A9.html"), std::string::npos) << Url();
}

TEST_F(BrowserEngine, AClickGivesThePageAUserGesture) {
    EXPECT_FALSE(host_.IsProcessingUserGesture());
    Click(100, 70);
    ASSERT_TRUE(WaitForTitle("\"clicks\":[[100,70]]")) << Title();
    EXPECT_TRUE(host_.IsProcessingUserGesture());
}

TEST_F(BrowserEngine, ReloadGivesAFreshPage) {
    Click(100, 70);
    ASSERT_TRUE(WaitForTitle("\"clicks\":[[100,70]]")) << Title();
    host_.Reload();
    ASSERT_TRUE(WaitForTitle("\"clicks\":[]")) << Title();
}

TEST_F(BrowserEngine, SourceAndContentSizeComeFromThePage) {
    EXPECT_NE(std::string(host_.GetSource().c_str()).find("<button id=\"target\">press</button>"), std::string::npos);
    EXPECT_GE(host_.GetContentHeight(), 3000);  // the fixture's tall block
    // The window's width less the vertical scroll bar's.
    EXPECT_GT(host_.GetContentWidth(), kWidth - 30);
    EXPECT_LT(host_.GetContentWidth(), kWidth);
}

// wkePaint fills the buffer a host made by the view's size, and not a byte past it: a view of no
// size (whose image keeps one pixel) writes nothing.
TEST_F(BrowserEngine, PaintFillsTheViewsSizeAndNoMore) {
    constexpr std::uint32_t kGuard = 0xA5A5A5A5;
    constexpr long kPixels = 16;
    const wkeWebView view = host_.GetViewHandle();
    for (const auto& [width, height] : {std::pair{3, 2}, std::pair{0, 0}, std::pair{2, 1}}) {
        wkeResize(view, width, height);
        ASSERT_EQ(wkeGetWidth(view), width);
        std::vector<std::uint32_t> buffer(kPixels, kGuard);
        wkePaint(view, buffer.data(), 0);
        const long written = width * height;
        EXPECT_EQ(std::count(buffer.begin(), buffer.begin() + written, kGuard), 0) << width << "x" << height;
        EXPECT_EQ(std::count(buffer.begin() + written, buffer.end(), kGuard), kPixels - written)
            << width << "x" << height;
    }
}

TEST_F(BrowserEngine, TheMainFrameIsThePage) {
    const wkeWebFrameHandle main = host_.WebFrameGetMainFrame();
    ASSERT_NE(main, nullptr);
    EXPECT_TRUE(host_.IsMainFrame(main));
    EXPECT_FALSE(host_.IsWebRemoteFrame(main));
    EXPECT_EQ(std::string(host_.GetFrameUrl(main).c_str()), Url());
}

struct ScriptCase {
    const char* script;
    int type;  // as quilloraJsType answers
    const char* text;
    double number;
};

TEST_F(BrowserEngine, ScriptResultsComeBackAsValuesTheEngineKeeps) {
    const ScriptReaders read = BindScriptReaders();
    ASSERT_TRUE(read.type && read.text && read.number);
    const ScriptCase cases[] = {
        {"6 * 7", 3, "42", 42},
        {"'h\u00e9llo'", 4, "h\u00e9llo", 0},
        {"1 < 2", 2, "true", 1},
        {"null", 1, "null", 0},
        {"undefined", 0, "", 0},
        {"({a: [1, 'x']})", 5, "{\"a\":[1,\"x\"]}", 0},
        {"document.getElementById('target').textContent", 4, "press", 0},
        // What JSON cannot carry: numbers all the same, written as String() writes them.
        {"-0", 3, "0", 0},
        {"-1 / 0", 3, "-Infinity", -std::numeric_limits<double>::infinity()},
        {"2n ** 64n", 3, "18446744073709551616", 18446744073709551616.0},
    };
    for (const ScriptCase& c : cases) {
        const wkeJsValue value = host_.RunJSUtf8(c.script);
        EXPECT_NE(value, 0) << c.script;
        EXPECT_EQ(read.type(value), c.type) << c.script;
        EXPECT_STREQ(read.text(value), c.text) << c.script;
        EXPECT_EQ(read.number(value), c.number) << c.script;
    }
    const wkeJsValue notANumber = host_.RunJSUtf8("0 / 0");
    EXPECT_EQ(read.type(notANumber), 3);
    EXPECT_STREQ(read.text(notANumber), "NaN");
    EXPECT_TRUE(std::isnan(read.number(notANumber)));
    const wkeJsValue thrown = host_.RunJSUtf8("throw new Error('boom')");
    EXPECT_EQ(read.type(thrown), 6);
    EXPECT_NE(std::string(read.text(thrown)).find("boom"), std::string::npos) << read.text(thrown);
    const wkeJsValue wide = host_.RunJSW(text::BufferRef(L"'\u00e9' + 'x'"));
    EXPECT_STREQ(read.text(wide), "\u00e9x");
    EXPECT_EQ(read.type(0), 0);  // no value
}

TEST_F(BrowserEngine, FrameScriptsStateAndStyleSheets) {
    const ScriptReaders read = BindScriptReaders();
    const wkeWebFrameHandle main = host_.WebFrameGetMainFrame();
    EXPECT_EQ(read.number(host_.RunJsByFrameUtf8(main, "return 40 + 2", true)), 42);
    EXPECT_EQ(read.number(host_.RunJsByFrameUtf8(main, "40 + 2", false)), 42);
    EXPECT_EQ(host_.RunJsByFrameUtf8(reinterpret_cast<wkeWebFrameHandle>(99), "1", false), 0);  // no such frame
    EXPECT_NE(host_.GlobalExec(), nullptr);
    EXPECT_EQ(host_.GetGlobalExecByFrame(main), host_.GlobalExec());
    host_.InsertCSSByFrame(main, "body { background: rgb(1, 2, 3) }");
    EXPECT_STREQ(read.text(host_.RunJSUtf8("getComputedStyle(document.body).backgroundColor")), "rgb(1, 2, 3)");
    host_.RunJSUtf8("document.title = 'set by script'");
    EXPECT_EQ(Title(), "set by script");
}

TEST_F(BrowserEngine, EditorCommandsActOnTheFocusedField) {
    const ScriptReaders read = BindScriptReaders();
    SendMessageW(window_, WM_SETFOCUS, 0, 0);
    host_.RunJSUtf8("field.focus(); field.value = 'hello'");
    auto state = [&] {
        return std::string(
            read.text(host_.RunJSUtf8("field.value + '|' + field.selectionStart + ',' + field.selectionEnd")));
    };
    struct Step {
        void (WebViewHost::*command)();
        const char* state;
    };
    const Step steps[] = {
        {&WebViewHost::EditorSelectAll, "hello|0,5"}, {&WebViewHost::EditorUnSelect, "hello|5,5"},
        {&WebViewHost::EditorSelectAll, "hello|0,5"}, {&WebViewHost::EditorCopy, "hello|0,5"},
        {&WebViewHost::EditorDelete, "|0,0"},         {&WebViewHost::EditorPaste, "hello|5,5"},
        {&WebViewHost::EditorUndo, "|0,0"},           {&WebViewHost::EditorRedo, "hello|5,5"},
        {&WebViewHost::EditorSelectAll, "hello|0,5"}, {&WebViewHost::EditorCut, "|0,0"},
        {&WebViewHost::EditorPaste, "hello|5,5"},
    };
    for (const Step& step : steps) {
        (host_.*step.command)();
        ASSERT_TRUE(WaitFor([&] { return state() == step.state; })) << step.state << " got " << state();
    }
    // Unselecting collapses the selection where it is, at its end.
    host_.RunJSUtf8("field.setSelectionRange(1, 3)");
    host_.EditorUnSelect();
    EXPECT_TRUE(WaitFor([&] { return state() == "hello|3,3"; })) << state();
    // Editable, the whole document takes typing; no longer editable, it takes none (the page
    // counts the keys that reached it).
    host_.RunJSUtf8(
        "field.blur(); document.body.insertAdjacentHTML('beforeend', '<p id=typed>x</p>');"
        "window.keys = 0; addEventListener('keyup', () => ++keys)");
    const auto typed = [&] { return std::string(read.text(host_.RunJSUtf8("typed.textContent"))); };
    const auto typeAtTheEnd = [&](UINT key, wchar_t c) {
        host_.RunJSUtf8("getSelection().collapse(typed.firstChild, typed.firstChild.length)");
        Key(key, std::wstring(1, c));
        return WaitFor([&] { return read.number(host_.RunJSUtf8("keys")) == 1; }) &&
               read.number(host_.RunJSUtf8("keys = 0")) == 0;
    };
    host_.SetEditable(true);
    EXPECT_STREQ(read.text(host_.RunJSUtf8("document.designMode")), "on");
    ASSERT_TRUE(typeAtTheEnd('A', L'a'));
    EXPECT_EQ(typed(), "xa");
    host_.SetEditable(false);
    EXPECT_STREQ(read.text(host_.RunJSUtf8("document.designMode")), "off");
    ASSERT_TRUE(typeAtTheEnd('B', L'b'));
    EXPECT_EQ(typed(), "xa");
}

// The page's cursor where the pointer is, as the engine reports it and sets it when the window
// asks (WM_SETCURSOR): the hand over a link, the I-beam over a field or text, a resize handle's
// arrows, no cursor where the page hides it, the arrow elsewhere.
TEST_F(BrowserEngine, TheCursorIsThePagesCursor) {
    host_.LoadHTMLW(text::BufferRef(
        L"<title>cursors</title><style>body{margin:0;font:20px sans-serif}*{position:absolute;margin:0}</style>"
        L"<a href='#x' style='left:10px;top:10px;width:80px;height:30px;display:block'>link</a>"
        L"<input style='left:10px;top:60px;width:100px'>"
        L"<div style='left:10px;top:100px;width:60px;height:30px;cursor:ns-resize'></div>"
        L"<p style='left:10px;top:150px'>words</p>"
        L"<div style='left:200px;top:10px;width:50px;height:50px;cursor:none'></div>"));
    ASSERT_TRUE(WaitForTitle("cursors")) << Title();
    const struct {
        int x, y;
        int type;
        LPCWSTR shape;  // null: no cursor
    } cases[] = {
        {30, 25, kWkeCursorHand, IDC_HAND},
        {40, 70, kWkeCursorIBeam, IDC_IBEAM},
        {30, 115, kWkeCursorSizeNorthSouth, IDC_SIZENS},
        {20, 160, kWkeCursorIBeam, IDC_IBEAM},
        {300, 250, kWkeCursorArrow, IDC_ARROW},
        {220, 30, kWkeCursorNone, nullptr},
        {30, 25, kWkeCursorHand, IDC_HAND},
    };
    for (const auto& c : cases) {
        SendMessageW(window_, WM_MOUSEMOVE, 0, MAKELPARAM(c.x, c.y));
        EXPECT_TRUE(WaitFor([&] { return host_.GetCursorInfoType() == c.type; }))
            << c.x << ", " << c.y << ": " << host_.GetCursorInfoType();
        SetCursor(LoadCursorW(nullptr, IDC_CROSS));
        SendMessageW(window_, WM_SETCURSOR, reinterpret_cast<WPARAM>(window_), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
        EXPECT_EQ(GetCursor(), c.shape ? LoadCursorW(nullptr, c.shape) : nullptr) << c.x << ", " << c.y;
    }
    // A host that forwards the system's own message: the page's cursor (the hand, from the last
    // move) over the client area only; over the borders, the caption and nowhere it is the window's.
    const struct {
        WORD hitTest;
        bool pages;
    } hits[] = {{HTCLIENT, true},
                {HTCAPTION, false},
                {HTLEFT, false},
                {HTBOTTOMRIGHT, false},
                {static_cast<WORD>(HTERROR), false},
                {HTNOWHERE, false}};
    for (const auto& hit : hits) {
        SetCursor(LoadCursorW(nullptr, IDC_CROSS));
        LRESULT result = 0;
        const bool handled =
            wkeFireWindowsMessage(host_.GetViewHandle(), window_, WM_SETCURSOR, reinterpret_cast<WPARAM>(window_),
                                  MAKELPARAM(hit.hitTest, WM_MOUSEMOVE), &result) != 0;
        EXPECT_EQ(handled, hit.pages) << hit.hitTest;
        EXPECT_EQ(GetCursor(), LoadCursorW(nullptr, hit.pages ? IDC_HAND : IDC_CROSS)) << hit.hitTest;
    }
}

// The engine's caret where the browser draws its caret. Each case's caret turns red once it is at
// the end of its text, and the red column is found in the view's frames (the caret blinks: until
// it shows). An input method's window goes where the engine says.
TEST_F(BrowserEngine, TheCaretIsWhereTheBrowserDrawsIt) {
    host_.LoadHTMLW(text::BufferRef(
        L"<title>carets</title><style>body{margin:0;font:16px sans-serif} *{caret-color:transparent}"
        L" input,textarea{position:absolute;left:20px;width:150px;font:16px sans-serif;border:1px solid #888;"
        L"padding:2px;color:#000;background:#fff;outline:none}"
        L" iframe{position:absolute;left:220px;top:150px;width:170px;height:60px;border:2px solid #888}</style>"
        L"<input id=email type=email style=top:10px value='a@b.example'>"
        L"<input id=number type=number style=top:40px value=12345>"
        L"<input id=centred style='top:70px;text-align:center' value=mid>"
        L"<input id=right style='top:100px;text-align:right' value=end>"
        L"<textarea id=area style='top:130px;height:100px'>one two three four five six seven eight nine</textarea>"
        L"<iframe srcdoc=\"<style>body{margin:4px}*{caret-color:transparent}input{font:16px sans-serif;"
        L"outline:none}</style><input id=inner value=inside>\"></iframe><input id=box type=checkbox>"));
    ASSERT_TRUE(WaitForTitle("carets")) << Title();
    SendMessageW(window_, WM_SETFOCUS, 0, 0);
    HDC image = wkeGetViewDC(host_.GetViewHandle());
    // The red caret's column and rows; right is 0 while none shows.
    const auto redCaret = [&] {
        RECT red{kWidth, kHeight, 0, 0};
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const COLORREF c = GetPixel(image, x, y);
                if (GetRValue(c) < 200 || GetGValue(c) > 60 || GetBValue(c) > 60) continue;
                red = {std::min<LONG>(red.left, x), std::min<LONG>(red.top, y), std::max<LONG>(red.right, x + 1),
                       std::max<LONG>(red.bottom, y + 1)};
            }
        return red;
    };
    const struct {
        const char* element;
        const char* name;
    } cases[] = {
        {"email", "an email field"},
        {"number", "a number field"},
        {"centred", "centred text"},
        {"right", "right-aligned text"},
        {"area", "a wrapped line of a text area"},
        {"document.querySelector('iframe').contentDocument.getElementById('inner')", "an inner frame's field"},
    };
    for (const auto& c : cases) {
        const std::string element = c.element;
        host_.RunJSUtf8((element + ".focus()").c_str());
        HoldControl(true);  // to the end of the whole text, in a text area too
        Key(VK_END);
        HoldControl(false);
        // Red once the keys are taken: two frames later.
        host_.RunJSUtf8(("new Promise(done => requestAnimationFrame(() => requestAnimationFrame(() => {" + element +
                         ".style.caretColor = 'rgb(255, 0, 0)'; done(1); })))")
                            .c_str());
        RECT red{};
        ASSERT_TRUE(WaitFor([&] { return (red = redCaret()).right > 0; })) << c.name;
        wkeRect caret{};
        wkeGetCaretRect(&caret, host_.GetViewHandle());
        EXPECT_LE(red.right - red.left, 2) << c.name;
        EXPECT_LE(std::abs(caret.x - red.left), 2) << c.name << ": " << caret.x << " for " << red.left;
        EXPECT_LE(std::abs(caret.y - red.top), 4) << c.name << ": " << caret.y << " for " << red.top;
        EXPECT_LE(std::abs(caret.y + caret.h - red.bottom), 4)
            << c.name << ": " << caret.y + caret.h << " for " << red.bottom;
        host_.RunJSUtf8((element + ".style.caretColor = 'transparent'").c_str());
        ASSERT_TRUE(WaitFor([&] { return redCaret().right == 0; })) << c.name;
    }
    // A field without text has no caret.
    host_.RunJSUtf8("box.focus()");
    wkeRect none{};
    wkeGetCaretRect(&none, host_.GetViewHandle());
    EXPECT_EQ(none.h, 0) << "a check box";
}

// The caret where the text ends, not the field's box; in a document in design mode too; scaled by
// the zoom into the view's pixels.
TEST_F(BrowserEngine, TheCaretIsWhereTheTextEnds) {
    const auto caret = [&] {
        wkeRect rect{};
        wkeGetCaretRect(&rect, host_.GetViewHandle());
        return rect;
    };
    SendMessageW(window_, WM_SETFOCUS, 0, 0);
    host_.RunJSUtf8("field.focus(); field.value = ''");
    ASSERT_TRUE(WaitFor([&] { return caret().h > 0; }));
    const wkeRect empty = caret();
    host_.RunJSUtf8("field.value = 'wide wide text'; field.setSelectionRange(14, 14)");
    const wkeRect typed = caret();
    // The field's box starts at CSS pixel 40: the empty field's caret just inside it, and the
    // text's end well to the right of it, on the same line.
    EXPECT_GE(empty.x, 40);
    EXPECT_LT(empty.x, 48);
    EXPECT_GT(typed.x, empty.x + 40);
    EXPECT_LT(typed.x, 240);
    EXPECT_EQ(typed.y, empty.y);
    EXPECT_LE(typed.w, 2);
    EXPECT_GT(typed.h, 8);
    EXPECT_LT(typed.h, 30);
    host_.SetZoomFactor(2.0f);
    EXPECT_TRUE(WaitFor([&] { return caret().x >= 2 * typed.x - 2 && caret().x <= 2 * typed.x + 2; }))
        << caret().x << " for " << typed.x;
    host_.SetZoomFactor(1.0f);

    host_.LoadHTMLW(
        text::BufferRef(L"<title>design</title><body style='margin:0;font:20px sans-serif'>"
                        L"<p style='margin:100px 0 0 50px'>abcdef</p>"));
    ASSERT_TRUE(WaitForTitle("design")) << Title();
    host_.RunJSUtf8("document.designMode = 'on'; getSelection().collapse(document.querySelector('p').firstChild, 3)");
    const wkeRect designed = caret();
    EXPECT_GT(designed.x, 60);
    EXPECT_LT(designed.x, 100);
    EXPECT_GE(designed.y, 95);
    EXPECT_LT(designed.y, 110);
}

// Presses in a row count on as the system counts double clicks: the third selects the paragraph,
// and the page sees each press's count.
TEST_F(BrowserEngine, ATripleClickSelectsTheParagraph) {
    host_.LoadHTMLW(text::BufferRef(
        L"<title>paragraphs</title><body style='margin:0;font:20px sans-serif'><p id=p style='margin:20px'>first "
        L"words here</p><p>second</p><script>let counts = []; addEventListener('mousedown', e => "
        L"counts.push(e.detail))</script>"));
    ASSERT_TRUE(WaitForTitle("paragraphs")) << Title();
    const ScriptReaders read = BindScriptReaders();
    for (UINT press : {WM_LBUTTONDOWN, WM_LBUTTONDBLCLK, WM_LBUTTONDOWN}) {
        SendMessageW(window_, press, MK_LBUTTON, MAKELPARAM(60, 30));
        SendMessageW(window_, WM_LBUTTONUP, 0, MAKELPARAM(60, 30));
    }
    EXPECT_TRUE(WaitFor([&] { return std::string(read.text(host_.RunJSUtf8("counts.join()"))) == "1,2,3"; }))
        << read.text(host_.RunJSUtf8("counts.join()"));
    EXPECT_TRUE(WaitFor([&] {
        return std::string(read.text(host_.RunJSUtf8("getSelection().toString().trim()"))) == "first words here";
    })) << read.text(host_.RunJSUtf8("getSelection().toString()"));
}

// The pointer leaving the window (WM_MOUSELEAVE, which the host asks the system for) leaves the
// page's elements: their leave events run, the pointer's before the mouse's.
TEST_F(BrowserEngine, ThePointerLeavingTheWindowLeavesThePage) {
    host_.LoadHTMLW(text::BufferRef(
        L"<title>hover</title><body style='margin:0'><div id=box style='width:200px;height:200px'></div><script>"
        L"let seen = []; box.onmouseenter = () => seen.push('enter'); box.onmouseleave = () => seen.push('leave');"
        L"document.documentElement.onpointerleave = () => seen.push('page left')</script>"));
    ASSERT_TRUE(WaitForTitle("hover")) << Title();
    const ScriptReaders read = BindScriptReaders();
    const auto state = [&] { return std::string(read.text(host_.RunJSUtf8("seen.join()"))); };
    SendMessageW(window_, WM_MOUSEMOVE, 0, MAKELPARAM(50, 50));
    EXPECT_TRUE(WaitFor([&] { return state() == "enter"; })) << state();
    SendMessageW(window_, WM_MOUSELEAVE, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return state() == "enter,page left,leave"; })) << state();
}

// What the user saw in the system's file dialog: its owner (null when no dialog came) and the
// captions of its list of file types.
struct FileDialogSeen {
    HWND owner = nullptr;
    std::vector<std::wstring> types;
};

// The user's answer to the system's file dialog, from another thread, as a hand gives it: waits
// for an open dialog, reads it, then fills in each text of `entries` in the file name field and
// presses the button (a folder's path opens the folder); no entries: cancels.
FileDialogSeen AnswerFileDialog(const std::vector<std::wstring>& entries) {
    constexpr int kFileNameBox = 0x47c;  // the name field's combo box in the dialog's template
    constexpr int kFileTypeBox = 0x470;  // the list of file types
    FileDialogSeen seen;
    for (DWORD start = GetTickCount(); GetTickCount() - start < kPageTimeoutMs; Sleep(20)) {
        HWND dialog = FindWindowW(L"#32770", nullptr);
        if (!dialog || !IsWindowVisible(dialog)) continue;
        seen.owner = GetWindow(dialog, GW_OWNER);
        const auto types = static_cast<int>(SendDlgItemMessageW(dialog, kFileTypeBox, CB_GETCOUNT, 0, 0));
        for (int i = 0; i < types; ++i) {
            wchar_t caption[256] = {};
            SendDlgItemMessageW(dialog, kFileTypeBox, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(caption));
            seen.types.emplace_back(caption);
        }
        // Each entry but the last is taken while this thread waits: the next one goes in after it.
        for (std::size_t i = 0; i + 1 < entries.size(); ++i) {
            SetDlgItemTextW(dialog, kFileNameBox, entries[i].c_str());
            SendMessageW(dialog, WM_COMMAND, IDOK, 0);
        }
        if (!entries.empty()) SetDlgItemTextW(dialog, kFileNameBox, entries.back().c_str());
        PostMessageW(dialog, WM_COMMAND, entries.empty() ? IDCANCEL : IDOK, 0);
        return seen;
    }
    return seen;
}

// The next file dialog, answered on a thread of its own; what it showed.
class FileDialogAnswer {
public:
    explicit FileDialogAnswer(std::vector<std::wstring> entries)
        : thread_([this, entries = std::move(entries)] {
              seen_ = AnswerFileDialog(entries);
              done_ = true;
          }) {}
    FileDialogAnswer(const FileDialogAnswer&) = delete;
    FileDialogAnswer& operator=(const FileDialogAnswer&) = delete;
    ~FileDialogAnswer() {
        if (thread_.joinable()) thread_.join();
    }

    bool done() const { return done_; }
    const FileDialogSeen& seen() {
        if (thread_.joinable()) thread_.join();
        return seen_;
    }

private:
    FileDialogSeen seen_;  // written by the thread, read once it has ended
    std::atomic<bool> done_{false};
    std::thread thread_;  // last: it starts once the others are there
};

// A file input opens the system's dialog, owned by the host's window; the files chosen there
// reach the page, name and content; a cancelled dialog leaves the input's files as they were.
TEST_F(BrowserEngine, AFileInputOpensTheSystemsDialog) {
    const TemporaryFile chosen(L"quillora \u9009\u62e9.txt", "chosen \xe6\x96\x87\xe5\xad\x97");
    ASSERT_TRUE(chosen.written());
    host_.LoadHTMLW(text::BufferRef(
        L"<title>files</title><body style='margin:0'><input type=file id=input style='width:200px;height:50px'>"
        L"<script>let changes = 0; input.onchange = async () => document.title = ++changes + ' ' + "
        L"input.files[0].name + ' ' + await input.files[0].text()</script>"));
    ASSERT_TRUE(WaitForTitle("files")) << Title();

    {
        FileDialogAnswer answer({chosen.path()});
        Click(100, 25);
        EXPECT_TRUE(WaitForTitle("1 quillora \xe9\x80\x89\xe6\x8b\xa9.txt chosen \xe6\x96\x87\xe5\xad\x97")) << Title();
        EXPECT_EQ(answer.seen().owner, window_);
        EXPECT_EQ(answer.seen().types, std::vector<std::wstring>{L"All files (*.*)"});
    }
    FileDialogAnswer cancel({});
    Click(100, 25);
    // The dialog runs in this thread's messages.
    ASSERT_TRUE(WaitFor([&] { return cancel.done(); }));
    EXPECT_EQ(cancel.seen().owner, window_);
    const ScriptReaders read = BindScriptReaders();
    EXPECT_TRUE(WaitFor([&] {
        return !FindWindowW(L"#32770", nullptr) &&
               std::string(read.text(host_.RunJSUtf8("changes + ' ' + input.files.length"))) == "1 1";
    })) << read.text(host_.RunJSUtf8("changes + ' ' + input.files.length"));
}

// A media type registered with its extension under the system's types, taken away again at the
// end: Wine registers none of them, Windows registers each.
class RegisteredMediaType {
public:
    RegisteredMediaType(const std::wstring& type, const std::wstring& extension)
        : key_(L"MIME\\Database\\Content Type\\" + type) {
        RegSetKeyValueW(HKEY_CLASSES_ROOT, key_.c_str(), L"Extension", REG_SZ, extension.c_str(),
                        static_cast<DWORD>((extension.size() + 1) * sizeof(wchar_t)));
    }
    RegisteredMediaType(const RegisteredMediaType&) = delete;
    RegisteredMediaType& operator=(const RegisteredMediaType&) = delete;
    ~RegisteredMediaType() { RegDeleteKeyW(HKEY_CLASSES_ROOT, key_.c_str()); }

private:
    std::wstring key_;
};

// A multiple input offers the files its accept list names (extensions, registered media types
// and kinds of them), then all files, and takes several files at once.
TEST_F(BrowserEngine, AFileInputOffersWhatItAcceptsAndTakesSeveralFiles) {
    const RegisteredMediaType png(L"image/png", L".png");
    const RegisteredMediaType wave(L"audio/wav", L".wav");
    const RegisteredMediaType mpeg(L"audio/mpeg", L".mp3");
    const TemporaryFile first(L"quillora first.txt", "1");
    const TemporaryFile second(L"quillora second.txt", "22");
    ASSERT_TRUE(first.written() && second.written());
    host_.LoadHTMLW(text::BufferRef(
        L"<title>files</title><body style='margin:0'><input type=file multiple id=input "
        L"accept='.TXT, image/png,audio/*,application/x-unknown,.txt' style='width:200px;height:50px'>"
        L"<script>input.onchange = () => document.title = [...input.files].map(f => f.name + ' ' + f.size)"
        L".sort().join()</script>"));
    ASSERT_TRUE(WaitForTitle("files")) << Title();

    const std::wstring& path = first.path();
    const std::wstring folder = path.substr(0, path.find_last_of(L'\\') + 1);
    FileDialogAnswer answer({folder, L"\"quillora first.txt\" \"quillora second.txt\""});
    Click(100, 25);
    EXPECT_TRUE(WaitForTitle("quillora first.txt 1,quillora second.txt 2")) << Title();
    const std::vector<std::wstring> types = answer.seen().types;
    ASSERT_EQ(types.size(), 2u);
    // The registry gives a kind's types in its own order.
    const std::wstring wanted[] = {L"Accepted files (*.txt;*.png;*.mp3;*.wav)",
                                   L"Accepted files (*.txt;*.png;*.wav;*.mp3)"};
    EXPECT_TRUE(types[0] == wanted[0] || types[0] == wanted[1]) << types[0];
    EXPECT_EQ(types[1], L"All files (*.*)");
}

// The system's menu a drop-down list opens, read while it is open (a thread timer runs inside the
// menu's modal loop), then answered with the keys: down `downs` times and Enter, or Escape.
struct ListMenu {
    std::vector<std::wstring> captions;
    std::vector<UINT> states;
    RECT rect{};
    bool seen = false;
    int downs = 0;  // 0: Escape
};
ListMenu g_listMenu;

void CALLBACK AnswerListMenu(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND popup = FindWindowW(L"#32768", nullptr);
    if (!popup || !IsWindowVisible(popup)) return;
    KillTimer(nullptr, timer);
    g_listMenu.seen = true;
    GetWindowRect(popup, &g_listMenu.rect);
    const auto menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t caption[64] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), caption, 64, MF_BYPOSITION);
        g_listMenu.captions.emplace_back(caption);
        g_listMenu.states.push_back(GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & (MF_GRAYED | MF_CHECKED));
    }
    for (int i = 0; i < g_listMenu.downs; ++i) PostMessageW(popup, WM_KEYDOWN, VK_DOWN, 0);
    PostMessageW(popup, WM_KEYDOWN, g_listMenu.downs ? VK_RETURN : VK_ESCAPE, 0);
}

// A drop-down list opens the system's menu below it, with its options (groups as headings, the
// disabled greyed, the selected checked); the choice reaches the page with its input and change
// events. F4 opens it from the keyboard; Escape chooses nothing.
TEST_F(BrowserEngine, ADropDownListOpensAsTheSystemsMenu) {
    host_.LoadHTMLW(text::BufferRef(
        L"<title>lists</title><body style='margin:0'><select id=list style='position:absolute;left:20px;top:30px;"
        L"height:24px'><option>one<option>two &amp; more<optgroup label=group><option disabled>off<option>three"
        L"</optgroup></select><script>let seen = []; list.oninput = () => seen.push('input');"
        L"list.onchange = () => seen.push('change ' + list.value)</script>"));
    ASSERT_TRUE(WaitForTitle("lists")) << Title();
    const ScriptReaders read = BindScriptReaders();
    const auto state = [&] { return std::string(read.text(host_.RunJSUtf8("seen.join()"))); };

    g_listMenu = {};
    g_listMenu.downs = 5;  // the fifth item: three
    SetTimer(nullptr, 0, 50, AnswerListMenu);
    Click(40, 40);
    EXPECT_TRUE(WaitFor([&] { return state() == "input,change three"; })) << state();
    ASSERT_TRUE(g_listMenu.seen);
    EXPECT_EQ(g_listMenu.captions,
              (std::vector<std::wstring>{L"one", L"two && more", L"group", L"    off", L"    three"}));
    EXPECT_EQ(g_listMenu.states, (std::vector<UINT>{MF_CHECKED, 0, MF_GRAYED, MF_GRAYED, 0}));
    EXPECT_EQ(g_listMenu.rect.left, 100 + 20);
    EXPECT_EQ(g_listMenu.rect.top, 100 + 30 + 24);

    g_listMenu = {};
    SetTimer(nullptr, 0, 50, AnswerListMenu);
    Key(VK_F4);
    EXPECT_TRUE(WaitFor([&] { return g_listMenu.seen && !IsWindowVisible(FindWindowW(L"#32768", nullptr)); }));
    EXPECT_EQ(g_listMenu.states, (std::vector<UINT>{0, 0, MF_GRAYED, MF_GRAYED, MF_CHECKED}));
    EXPECT_EQ(state(), "input,change three");
}

// A list in an inner frame opens the same menu, below the list where the frame shows it (past
// the frame's place, border and padding); the choice reaches the inner frame's list.
TEST_F(BrowserEngine, ADropDownListInAnInnerFrameOpensAsTheSystemsMenu) {
    host_.LoadHTMLW(text::BufferRef(
        L"<title>outer</title><body style='margin:0'><iframe style='position:absolute;left:30px;top:40px;"
        L"width:200px;height:100px;border:3px solid;padding:5px' srcdoc=\"<body style='margin:0'><select id=list "
        L"style='position:absolute;left:10px;top:20px;height:24px'><option>one<option>two</select><script>"
        L"list.onchange = () => parent.document.title = 'chosen ' + list.value; parent.document.title = 'framed'"
        L"</script>\"></iframe>"));
    ASSERT_TRUE(WaitForTitle("framed")) << Title();

    g_listMenu = {};
    g_listMenu.downs = 2;  // the second item: two
    SetTimer(nullptr, 0, 50, AnswerListMenu);
    Click(30 + 3 + 5 + 10 + 5, 40 + 3 + 5 + 20 + 12);
    EXPECT_TRUE(WaitForTitle("chosen two")) << Title();
    ASSERT_TRUE(g_listMenu.seen);
    EXPECT_EQ(g_listMenu.captions, (std::vector<std::wstring>{L"one", L"two"}));
    EXPECT_EQ(g_listMenu.rect.left, 100 + 30 + 3 + 5 + 10);
    EXPECT_EQ(g_listMenu.rect.top, 100 + 40 + 3 + 5 + 20 + 24);
}

// Keys the page tells apart by their DOM key, code and location: the number pad's, punctuation
// (the character the keyboard layout gives), and, by the extended flag, the right-hand Control
// and Alt and the number pad's Enter.
TEST_F(BrowserEngine, KeysCarryTheirDomKeyCodeAndLocation) {
    host_.LoadHTMLW(
        text::BufferRef(L"<title>keys</title><script>addEventListener('keydown', e => "
                        L"document.title = [e.key, e.code, e.location].join(' '))</script>"));
    ASSERT_TRUE(WaitForTitle("keys")) << Title();
    SendMessageW(window_, WM_SETFOCUS, 0, 0);
    const struct {
        UINT key;
        bool extended;
        const char* seen;
    } cases[] = {
        {VK_NUMPAD7, false, "7 Numpad7 3"},
        {VK_ADD, false, "+ NumpadAdd 3"},
        {VK_DECIMAL, false, ". NumpadDecimal 3"},
        {VK_DIVIDE, true, "/ NumpadDivide 3"},
        {VK_OEM_1, false, "; Semicolon 0"},
        {VK_OEM_COMMA, false, ", Comma 0"},
        {VK_OEM_2, false, "/ Slash 0"},
        {VK_OEM_4, false, "[ BracketLeft 0"},
        {VK_RETURN, false, "Enter Enter 0"},
        {VK_RETURN, true, "Enter NumpadEnter 3"},
        {VK_CONTROL, false, "Control ControlLeft 1"},
        {VK_CONTROL, true, "Control ControlRight 2"},
        {VK_MENU, true, "Alt AltRight 2"},
    };
    constexpr LPARAM kExtended = 1 << 24;
    for (const auto& c : cases) {
        const LPARAM flags = c.extended ? kExtended : 0;
        SendMessageW(window_, WM_KEYDOWN, c.key, 1 | flags);
        SendMessageW(window_, WM_KEYUP, c.key, static_cast<LPARAM>(0xC0000001) | flags);
        EXPECT_TRUE(WaitForTitle(c.seen)) << c.seen << " got " << Title();
    }
}

// Opens the clipboard, waiting while another program holds it (Wine's own clipboard manager opens
// it for a moment after each change); false when it stays busy for a second.
bool OpenClipboardWhenFree() {
    constexpr DWORD kBusyForMs = 1000;
    for (const DWORD start = GetTickCount(); GetTickCount() - start < kBusyForMs; Sleep(10))
        if (OpenClipboard(nullptr)) return true;
    return false;
}

// The Windows clipboard, as another program reads and writes it.
std::wstring ClipboardText() {
    std::wstring text;
    if (!OpenClipboardWhenFree()) return L"(busy)";
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = units;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

void PutOnClipboard(const std::wstring& text) {
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (text.size() + 1) * sizeof(wchar_t));
    ASSERT_TRUE(memory);
    std::memcpy(GlobalLock(memory), text.c_str(), (text.size() + 1) * sizeof(wchar_t));
    GlobalUnlock(memory);
    ASSERT_TRUE(OpenClipboardWhenFree());
    EmptyClipboard();
    ASSERT_TRUE(SetClipboardData(CF_UNICODETEXT, memory));
    CloseClipboard();
}

// A frame of another site (localhost beside the page's 127.0.0.1: the browser draws it in a
// process of its own) is set up as the page is before its first script runs: it reports the host's
// user agent, the cursor over its text field is the page's I-beam, the caret there is where the
// page shows it, and Ctrl+C there puts its selection on the Windows clipboard.
TEST_F(BrowserEngine, AFrameOfAnotherSiteIsSetUpAsThePageIs) {
    PageServer server(
        "<title>outer</title><script>if (window === top) { addEventListener('message', e => document.title = e.data);"
        " document.write('<iframe style=\"position:absolute;left:20px;top:10px;width:400px;height:200px;border:0\" "
        "src=\"http://localhost:' + location.port + '/cross\"></iframe>'); } else { document.write('<input id=f "
        "value=\"framed copy\" style=\"position:absolute;left:0;top:0;width:300px;height:40px\">'); "
        "f.onfocus = () => { f.select(); parent.postMessage('focused', '*'); }; "
        "parent.postMessage('framed ' + navigator.userAgent, '*'); }</script>",
        "");
    host_.SetUserAgentW(text::BufferRef(L"QuilloraFrames/1.0"));
    const std::wstring url(server.url().begin(), server.url().end());
    host_.LoadURLW(text::BufferRef(url.c_str()));
    ASSERT_TRUE(WaitForTitle("framed ")) << Title();
    EXPECT_EQ(Title(), "framed QuilloraFrames/1.0");

    SendMessageW(window_, WM_MOUSEMOVE, 0, MAKELPARAM(300, 300));
    EXPECT_TRUE(WaitFor([&] { return host_.GetCursorInfoType() == kWkeCursorArrow; })) << host_.GetCursorInfoType();
    // The frame takes the pointer once the browser can find it under the point, which may be after
    // its script ran: the pointer moves within the field until it is the frame's.
    int moves = 0;
    EXPECT_TRUE(WaitFor([&] {
        SendMessageW(window_, WM_MOUSEMOVE, 0, MAKELPARAM(50 + ++moves % 2, 20));
        return host_.GetCursorInfoType() == kWkeCursorIBeam;
    })) << host_.GetCursorInfoType();

    SendMessageW(window_, WM_SETFOCUS, 0, 0);
    Click(50, 20);
    ASSERT_TRUE(WaitForTitle("focused")) << Title();  // the field took the focus and selected its text
    // The caret at the end of the field's text, where the page shows the frame (x 20, y 10).
    wkeRect caret{};
    wkeGetCaretRect(&caret, host_.GetViewHandle());
    EXPECT_GT(caret.x, 20 + 40);
    EXPECT_LT(caret.x, 20 + 300);
    EXPECT_GE(caret.y, 10);
    EXPECT_LT(caret.y + caret.h, 10 + 40 + 1);
    EXPECT_GT(caret.h, 8);
    HoldControl(true);
    Key('C');
    HoldControl(false);
    EXPECT_TRUE(WaitFor([&] { return ClipboardText() == L"framed copy"; })) << Narrow(ClipboardText());
}

// The clipboard's "HTML Format" as another program reads it: the fragment between the offsets its
// header gives; empty without one.
std::string ClipboardHtml() {
    std::string fragment;
    if (!OpenClipboardWhenFree()) return "(busy)";
    if (HANDLE data = GetClipboardData(RegisterClipboardFormatW(L"HTML Format"))) {
        if (const auto* block = static_cast<const char*>(GlobalLock(data))) {
            const std::string text(block, strnlen(block, GlobalSize(data)));
            const std::size_t start = text.find("StartFragment:"), end = text.find("EndFragment:");
            if (start != std::string::npos && end != std::string::npos) {
                const std::size_t from = std::stoul(text.substr(start + 14, 10)),
                                  to = std::stoul(text.substr(end + 12, 10));
                if (from <= to && to <= text.size()) fragment = text.substr(from, to - from);
            }
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return fragment;
}

// Text and an HTML fragment, as a browser or a word processor puts them on the clipboard.
void PutHtmlOnClipboard(const std::wstring& text, const std::string& fragment) {
    PutOnClipboard(text);
    std::string block =
        "Version:0.9\r\nStartHTML:SSSSSSSSSS\r\nEndHTML:EEEEEEEEEE\r\nStartFragment:ssssssssss\r\n"
        "EndFragment:eeeeeeeeee\r\n<html><body><!--StartFragment-->" +
        fragment + "<!--EndFragment--></body></html>";
    const auto put = [&](const char* placeholder, std::size_t value) {
        char digits[11];
        std::snprintf(digits, sizeof digits, "%010zu", value);
        block.replace(block.find(placeholder), 10, digits);
    };
    put("SSSSSSSSSS", block.find("<html>"));
    put("EEEEEEEEEE", block.size());
    put("ssssssssss", block.find("<!--StartFragment-->") + 20);
    put("eeeeeeeeee", block.find("<!--EndFragment-->"));
    HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, block.size() + 1);
    ASSERT_TRUE(memory);
    std::memcpy(GlobalLock(memory), block.c_str(), block.size() + 1);
    GlobalUnlock(memory);
    ASSERT_TRUE(OpenClipboardWhenFree());
    ASSERT_TRUE(SetClipboardData(RegisterClipboardFormatW(L"HTML Format"), memory));
    CloseClipboard();
}

// The host's Copy, Cut, Paste and UnSelect act where the focus is: in a field of an inner frame of
// the page's own site, and of one of another site (drawn in a process of its own).
TEST_F(BrowserEngine, EditingActsWhereTheFocusIs) {
    PageServer server(
        "<title>editing</title><script>if (window === top) { const ready = new Set(); addEventListener('message', e => "
        "{"
        " if (!e.data.startsWith('ready ')) document.title = e.data; else if (ready.add(e.data).size === 2) "
        "document.title = 'ready'; });"
        " document.write('<iframe style=\"position:absolute;left:0;top:0;width:300px;height:60px;border:0\" "
        "src=\"/same\"></iframe><iframe style=\"position:absolute;left:0;top:100px;width:300px;height:60px;"
        "border:0\" src=\"http://localhost:' + location.port + '/cross\"></iframe>'); } else { const name = "
        "location.pathname.slice(1); document.write('<input id=f style=\"position:absolute;left:0;top:0;"
        "width:280px;height:40px\">'); f.value = name + ' text'; f.onfocus = () => { f.select(); "
        "parent.postMessage('focused ' + name, '*'); }; f.oninput = () => parent.postMessage('value ' + f.value, '*'); "
        "parent.postMessage('ready ' + name, '*'); }</script>",
        "");
    const std::wstring url(server.url().begin(), server.url().end());
    host_.LoadURLW(text::BufferRef(url.c_str()));
    ASSERT_TRUE(WaitForTitle("ready")) << Title();  // both frames
    SendMessageW(window_, WM_SETFOCUS, 0, 0);
    const struct {
        const char* name;
        int y;  // the field's place in the view
    } frames[] = {{"same", 20}, {"cross", 120}};
    for (const auto& frame : frames) {
        const std::string name = frame.name;
        const std::wstring wide(name.begin(), name.end());
        ASSERT_TRUE(WaitFor([&] {
            Click(50, frame.y);
            return Title() == "focused " + name;
        })) << Title();
        host_.EditorCopy();
        EXPECT_EQ(ClipboardText(), wide + L" text");
        host_.EditorUnSelect();
        PutOnClipboard(L"kept " + wide);
        host_.EditorCopy();  // nothing selected: nothing copied
        EXPECT_EQ(ClipboardText(), L"kept " + wide);
        host_.EditorPaste();
        EXPECT_TRUE(WaitForTitle("value " + name + " textkept " + name)) << name << ": " << Title();
        host_.EditorSelectAll();
        host_.EditorCut();
        EXPECT_EQ(ClipboardText(), wide + L" textkept " + wide);
        EXPECT_TRUE(WaitFor([&] { return Title() == "value"; }))
            << name << ": " << Title();  // the title trims its space
    }
}

// Copy and Paste carry HTML as well as text, both ways: a rich selection reaches the clipboard's
// "HTML Format", and what another program put there pastes as markup into editable content.
TEST_F(BrowserEngine, CopyAndPasteCarryHtml) {
    const ScriptReaders read = BindScriptReaders();
    host_.LoadHTMLW(text::BufferRef(L"<title>rich</title><div id=ed contenteditable><b>bold</b> plain</div>"));
    ASSERT_TRUE(WaitForTitle("rich")) << Title();
    SendMessageW(window_, WM_SETFOCUS, 0, 0);
    host_.RunJSUtf8("ed.focus(); getSelection().selectAllChildren(ed)");
    host_.EditorCopy();
    EXPECT_EQ(ClipboardText(), L"bold plain");
    EXPECT_NE(ClipboardHtml().find("<b>bold</b>"), std::string::npos) << ClipboardHtml();

    PutHtmlOnClipboard(L"italic", "<i>italic</i>");
    host_.RunJSUtf8("ed.innerHTML = ''; ed.focus()");
    host_.EditorPaste();
    const auto markup = [&] { return std::string(read.text(host_.RunJSUtf8("ed.innerHTML"))); };
    EXPECT_TRUE(WaitFor([&] { return markup().find("<i>italic</i>") != std::string::npos; })) << markup();
}

// What the page copies or cuts reaches the Windows clipboard, and what another program put there
// is what the page pastes: through the host's calls and through the keys typed, CJK text included,
// and as the page's own copy handler decides.
TEST_F(BrowserEngine, CopyCutAndPasteUseTheWindowsClipboard) {
    const ScriptReaders read = BindScriptReaders();
    SendMessageW(window_, WM_SETFOCUS, 0, 0);
    const auto value = [&] { return std::string(read.text(host_.RunJSUtf8("field.value"))); };
    const auto select = [&](const char* text) {
        host_.RunJSUtf8((std::string("field.focus(); field.value = '") + text + "'; field.select()").c_str());
    };

    select("汉字 copy");
    host_.EditorCopy();
    EXPECT_EQ(ClipboardText(), L"\u6c49\u5b57 copy");
    PutOnClipboard(L"\u7c98\u8d34 from another program");
    host_.RunJSUtf8("field.value = ''");
    host_.EditorPaste();
    EXPECT_TRUE(WaitFor([&] { return value() == "粘贴 from another program"; })) << value();

    select("剪切 cut");
    host_.EditorCut();
    EXPECT_EQ(ClipboardText(), L"\u526a\u5207 cut");
    EXPECT_TRUE(WaitFor([&] { return value().empty(); })) << value();

    host_.RunJSUtf8(
        "addEventListener('copy', e => { e.clipboardData.setData('text/plain', 'the page says'); "
        "e.preventDefault(); }, {once: true})");
    select("selected");
    host_.EditorCopy();
    EXPECT_EQ(ClipboardText(), L"the page says");

    select("键盘 keys");
    HoldControl(true);
    Key('C');
    HoldControl(false);
    EXPECT_TRUE(WaitFor([&] { return ClipboardText() == L"\u952e\u76d8 keys"; })) << Narrow(ClipboardText());
    PutOnClipboard(L"\u53c8 again");
    host_.RunJSUtf8("field.value = ''");
    HoldControl(true);
    Key('V');
    HoldControl(false);
    EXPECT_TRUE(WaitFor([&] { return value() == "又 again"; })) << value();
}

// With nothing selected, a copy or a cut (the host's or the keys') leaves the user's clipboard as
// it was. A copy through the keys is told from one that wrote nothing by the clipboard's change
// count: a marker copied after it must be the only change.
TEST_F(BrowserEngine, TheClipboardIsLeftAloneWithNothingSelected) {
    const ScriptReaders read = BindScriptReaders();
    const auto value = [&] { return std::string(read.text(host_.RunJSUtf8("field.value"))); };
    const auto put = [&](const char* text, int start, int end) {
        host_.RunJSUtf8((std::string("field.focus(); field.value = '") + text + "'; field.setSelectionRange(" +
                         std::to_string(start) + ", " + std::to_string(end) + ")")
                            .c_str());
    };
    // Keys reach the page after a script sent later may have run: each copy is awaited in the page.
    int copies = 0;
    const auto copyByKeys = [&] {
        HoldControl(true);
        Key('C');
        HoldControl(false);
        const std::string counted = std::to_string(++copies);
        ASSERT_TRUE(WaitFor([&] { return std::string(read.text(host_.RunJSUtf8("String(copies)"))) == counted; }));
    };

    PutOnClipboard(L"the user's own");
    put("nothing selected", 3, 3);
    host_.EditorCopy();
    host_.EditorCut();
    EXPECT_EQ(ClipboardText(), L"the user's own");
    EXPECT_EQ(value(), "nothing selected");

    // The change count one copy makes, then the count for nothing selected and a marker after it.
    host_.RunJSUtf8("window.copies = 0; addEventListener('copy', () => ++copies)");
    put("marker one", 0, 10);
    DWORD before = GetClipboardSequenceNumber();
    copyByKeys();
    ASSERT_TRUE(WaitFor([&] { return ClipboardText() == L"marker one"; })) << Narrow(ClipboardText());
    const DWORD oneCopy = GetClipboardSequenceNumber() - before;
    ASSERT_GT(oneCopy, 0u);
    before = GetClipboardSequenceNumber();
    put("nothing selected", 3, 3);
    copyByKeys();
    put("marker two", 0, 10);
    copyByKeys();
    ASSERT_TRUE(WaitFor([&] { return ClipboardText() == L"marker two"; })) << Narrow(ClipboardText());
    EXPECT_EQ(GetClipboardSequenceNumber() - before, oneCopy);
}

// A host's own Copy, Cut and Paste (a menu item, a toolbar button) are picked while the view lacks
// the focus: a client's view in a process of its own, on a window never shown, so never focused.
TEST(FreshProcess, TheHostsCopyCutAndPasteServeAViewWithoutTheFocus) {
    FRESH_PROCESS_ONLY();
    ClientView view(WS_POPUP);
    ASSERT_TRUE(view.Bind());
    WebViewHost& host = view.host();
    host.LoadHTMLW(text::BufferRef(L"<input id=field>"));
    view.PumpWhile([&] { return host.IsLoading(); });
    const ScriptReaders read = BindScriptReaders();
    const auto run = [&](const char* script) { return std::string(read.text(host.RunJSUtf8(script))); };
    ASSERT_EQ(run("document.hasFocus()"), "false");

    run("field.focus(); field.value = 'copied unfocused'; field.select()");
    host.EditorCopy();
    EXPECT_EQ(ClipboardText(), L"copied unfocused");
    run("field.focus(); field.value = 'cut unfocused'; field.select()");
    host.EditorCut();
    EXPECT_EQ(ClipboardText(), L"cut unfocused");
    EXPECT_EQ(run("field.value"), "");
    PutOnClipboard(L"pasted unfocused");
    host.EditorPaste();
    view.PumpWhile([&] { return run("field.value") != "pasted unfocused"; });
    EXPECT_EQ(run("field.value"), "pasted unfocused");
    run("field.setSelectionRange(0, 0)");
    host.EditorSelectAll();
    host.EditorCopy();
    EXPECT_EQ(ClipboardText(), L"pasted unfocused");
}

TEST(Clipboard, TheHostsCommandsServeAViewWithoutTheFocus) {
    EXPECT_TRUE(PassesInFreshProcess("TheHostsCopyCutAndPasteServeAViewWithoutTheFocus"));
}

TEST_F(BrowserEngine, NoFramesWhileAsleep) {
    const ScriptReaders read = BindScriptReaders();
    HDC image = wkeGetViewDC(host_.GetViewHandle());
    auto corner = [&] { return GetPixel(image, 5, 5) & 0xFFFFFF; };
    ASSERT_TRUE(WaitFor([&] { return corner() == RGB(255, 255, 255); }));
    host_.Sleep();
    EXPECT_FALSE(host_.IsAwake());
    host_.RunJSUtf8("document.body.style.background = 'rgb(255, 0, 0)'");
    // The page has drawn the change twice over before the next look.
    EXPECT_EQ(read.number(
                  host_.RunJSUtf8("new Promise(r => requestAnimationFrame(() => requestAnimationFrame(() => r(2))))")),
              2);
    PumpMessages();
    EXPECT_EQ(corner(), RGB(255, 255, 255));
    host_.Wake();
    EXPECT_TRUE(host_.IsAwake());
    ASSERT_TRUE(WaitFor([&] { return corner() == RGB(255, 0, 0); })) << std::hex << corner();
}

// A page that reports in its title the cookies and the agent it sees.
constexpr char kReportingPage[] =
    "<title>-</title><script>document.title = JSON.stringify({cookie: document.cookie, agent: navigator.userAgent})"
    "</script>";

// A client's first page, in a process of its own, sees the browser as a browser in a window
// presents itself: no headless name in the agent, in the client hints' brands or in the request's
// headers, and brands the page can read.
TEST(FreshProcess, APageSeesAnOrdinaryBrowser) {
    FRESH_PROCESS_ONLY();
    PageServer server(
        "<title>-</title><script>const d = navigator.userAgentData;"
        "document.title = JSON.stringify([navigator.userAgent, d.platform].concat("
        "d.brands.map(b => b.brand)))</script>",
        "");
    ASSERT_FALSE(server.url().empty());
    ClientView view(WS_POPUP);
    ASSERT_TRUE(view.Bind());
    view.host().LoadURL(server.url().c_str());
    view.PumpWhile([&] { return view.Title().find('[') != 0; });
    const std::string title = view.Title();
    ASSERT_EQ(title.find('['), 0u) << title;
    EXPECT_EQ(title.find("Headless"), std::string::npos) << title;
    EXPECT_NE(title.find(" Chrome/"), std::string::npos) << title;
    EXPECT_NE(title.find("\"Chromium\""), std::string::npos) << title;
    const std::string requests = server.Requests();
    EXPECT_NE(requests.find("Chrome/"), std::string::npos) << requests;
    EXPECT_EQ(requests.find("Headless"), std::string::npos) << requests;
}

TEST(Agent, APageSeesAnOrdinaryBrowser) { EXPECT_TRUE(PassesInFreshProcess("APageSeesAnOrdinaryBrowser")); }

void __stdcall CountFailedLoad(wkeWebView, void* failed, wkeString, wkeLoadingResult result, wkeString) {
    if (result == WKE_LOADING_FAILED) ++*static_cast<int*>(failed);
}

// The browser ends while the view's navigation waits for a server that never answers (choosing
// another profile folder starts the browser again there): the view asks for its page again in the
// new browser, and no routine hears a failed load that no one asked for.
TEST(FreshProcess, ABrowserRestartFailsNoLoad) {
    FRESH_PROCESS_ONLY();
    PageServer server("<title>never sent</title>", "");
    ASSERT_FALSE(server.url().empty());
    server.NeverAnswer("/waiting");
    const auto asked = [&] { return server.CountRequests("GET /waiting "); };
    ClientView view(WS_POPUP);
    ASSERT_TRUE(view.Bind());
    int failed = 0;
    view.host().OnLoadingFinish(reinterpret_cast<const void*>(&CountFailedLoad), &failed);
    view.host().LoadURL((server.url() + "waiting").c_str());
    view.PumpWhile([&] { return asked() == 0; });
    ASSERT_EQ(asked(), 1);
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring folder = std::wstring(temp) + L"quillora-restart-" + std::to_wstring(GetCurrentProcessId());
    view.host().SetLocalStorageFullPathW(text::BufferRef(folder.c_str()));
    view.PumpWhile([&] { return asked() < 2; });
    EXPECT_GE(asked(), 2);
    EXPECT_EQ(failed, 0);
}

TEST(Restart, ABrowserRestartFailsNoLoad) { EXPECT_TRUE(PassesInFreshProcess("ABrowserRestartFailsNoLoad")); }

// The engine's own answer to wkeGetCookieW is the calling thread's: a view on another thread
// asking for its cookies leaves this thread's answer as it was. (Each cookie lives on its own path
// of localhost, which no other test uses, so that neither view sees the other's and the other
// tests see none.)
TEST_F(BrowserEngine, EachThreadKeepsItsOwnCookieAnswer) {
    PageServer server("<title>served</title>", "");
    ASSERT_FALSE(server.url().empty());
    const std::string origin = "http://localhost:" + std::to_string(server.port());
    host_.SetCookie((origin + "/here").c_str(), "here=1; Path=/here");
    host_.LoadURL((origin + "/here").c_str());
    ASSERT_TRUE(WaitForTitle("served")) << Title();
    ASSERT_TRUE(WaitFor([&] { return std::wstring(wkeGetCookieW(host_.GetViewHandle())) == L"here=1"; }));
    const wchar_t* answer = wkeGetCookieW(host_.GetViewHandle());
    std::wstring thereAnswer;
    std::thread([&] {
        ClientView view(WS_POPUP);
        if (!view.Bind()) return;
        view.host().LoadURL((origin + "/there").c_str());
        view.PumpWhile([&] { return view.Title() != "served"; });
        view.host().SetCookie((origin + "/there").c_str(), "there=2; Path=/there");
        const auto cookie = [&] { return std::wstring(wkeGetCookieW(view.host().GetViewHandle())); };
        view.PumpWhile([&] { return cookie() != L"there=2"; });
        thereAnswer = cookie();
    }).join();
    EXPECT_EQ(thereAnswer, L"there=2");
    EXPECT_STREQ(answer, L"here=1");
}

TEST_F(BrowserEngine, CookiesAndTheUserAgentGoBothWays) {
    PageServer server(kReportingPage, "from_server=1; Path=/");
    ASSERT_FALSE(server.url().empty());
    const std::wstring url(server.url().begin(), server.url().end());
    host_.LoadURLW(text::BufferRef(url.c_str()));
    ASSERT_TRUE(WaitForTitle("\"cookie\":\"from_server=1\"")) << Title();
    // Set by the server, read by the host.
    EXPECT_TRUE(WaitFor([&] { return std::string(host_.GetCookie().c_str()) == "from_server=1"; }))
        << host_.GetCookie().c_str();
    // In UTF-16, a value outside the system's code page whole (set by the page, then removed).
    host_.RunJSUtf8("document.cookie = 'clock=\xe6\x97\xb6\xe9\x92\x9f; Path=/'");
    const auto wideCookie = [&] {
        const text::Utf16Buffer cookie = host_.GetCookieW();
        return cookie.empty() ? std::wstring() : std::wstring(reinterpret_cast<const wchar_t*>(cookie.data()));
    };
    EXPECT_TRUE(WaitFor([&] { return wideCookie() == L"from_server=1; clock=\u65f6\u949f"; })) << Narrow(wideCookie());
    host_.RunJSUtf8("document.cookie = 'clock=; Max-Age=0; Path=/'");
    host_.SetCookie(server.url().c_str(), "flavour=oat; Path=/");
    host_.SetCookie(server.url().c_str(), "no equals sign at all");  // bad syntax: nothing set
    // An expiry date in the past sets nothing (and would remove the cookie); one to come sets it.
    host_.SetCookie(server.url().c_str(), "stale=1; Expires=Thu, 01 Jan 1970 00:00:01 GMT; Path=/");
    host_.SetCookie(server.url().c_str(), "lasting=1; expires=Fri, 31-Dec-2060 23:59:59 GMT; Path=/");
    EXPECT_TRUE(WaitFor([&] { return std::string(host_.GetCookie().c_str()).find("lasting=1") != std::string::npos; }))
        << host_.GetCookie().c_str();
    host_.SetCookie(server.url().c_str(), "lasting=; Expires=Sat, 01 Jan 2000 00:00:00 GMT; Path=/");
    host_.SetUserAgentW(text::BufferRef(L"QuilloraTest/1.0"));
    EXPECT_STREQ(host_.GetUserAgent().c_str(), "QuilloraTest/1.0");
    const ScriptReaders read = BindScriptReaders();
    ASSERT_TRUE(
        WaitFor([&] { return std::string(read.text(host_.RunJSUtf8("navigator.userAgent"))) == "QuilloraTest/1.0"; }));
    host_.Reload();
    ASSERT_TRUE(WaitForTitle("{\"cookie\":\"from_server=1; flavour=oat\",\"agent\":\"QuilloraTest/1.0\"}")) << Title();
    const std::string both = host_.GetCookie().c_str();  // in the browser's order
    EXPECT_TRUE(both == "from_server=1; flavour=oat" || both == "flavour=oat; from_server=1") << both;
    host_.SetCookieEnabled(false);
    EXPECT_FALSE(host_.IsCookieEnabled());
    host_.Reload();
    ASSERT_TRUE(WaitForTitle("{\"cookie\":\"\",")) << Title();  // the page sees none
}

}  // namespace

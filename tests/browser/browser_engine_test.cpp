// WebViewHost on a plain window with the browser engine beside this program, and a fixture page
// that reports in its title what reached it: each input is read back from the page itself.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/wke_events.h"
#include "page_server.h"
#include "webview/webview_host.h"

namespace {

constexpr int kWidth = 400;
constexpr int kHeight = 300;
constexpr DWORD kPageTimeoutMs = 30000;

std::wstring FixturePath() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring directory(path, length);
    return directory.substr(0, directory.find_last_of(L'\\')) + L"\\fixture\\fixture.html";
}

std::string Narrow(const std::wstring& text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(bytes > 0 ? bytes - 1 : 0, '\0');
    if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, result.data(), bytes, nullptr, nullptr);
    return result;
}

// The engine's readers of script values, bound by name beside the engine's functions.
struct ScriptReaders {
    int(WKE_CALL* type)(wkeJsValue) = nullptr;
    const char*(WKE_CALL* text)(wkeJsValue) = nullptr;
    double(WKE_CALL* number)(wkeJsValue) = nullptr;
};

ScriptReaders BindScriptReaders() {
    HMODULE engine = GetModuleHandleW(L"node.dll");
    ScriptReaders readers;
    readers.type =
        reinterpret_cast<decltype(readers.type)>(reinterpret_cast<void*>(GetProcAddress(engine, "quilloraJsType")));
    readers.text =
        reinterpret_cast<decltype(readers.text)>(reinterpret_cast<void*>(GetProcAddress(engine, "quilloraJsText")));
    readers.number =
        reinterpret_cast<decltype(readers.number)>(reinterpret_cast<void*>(GetProcAddress(engine, "quilloraJsNumber")));
    return readers;
}

void PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

class BrowserEngine : public testing::Test {
protected:
    static void SetUpTestSuite() {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"BrowserEngineTest";
        RegisterClassW(&windowClass);
    }

    void SetUp() override {
        window_ = CreateWindowExW(0, L"BrowserEngineTest", L"browser engine test", WS_POPUP | WS_VISIBLE, 100, 100,
                                  kWidth, kHeight, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_TRUE(window_);
        ASSERT_TRUE(host_.BindWindow(window_, false));
        const std::wstring fixture = FixturePath();
        host_.LoadW(text::BufferRef(fixture.c_str()));
        ASSERT_TRUE(WaitForTitle("\"clicks\":[]")) << Title();
    }

    void TearDown() override {
        if (window_) DestroyWindow(window_);
    }

    std::string Title() {
        const text::Utf16Buffer title = host_.GetTitleW();
        return title.empty() ? std::string() : Narrow(reinterpret_cast<const wchar_t*>(title.data()));
    }

    // Pumps this thread's messages until `done` holds.
    template <typename Done>
    bool WaitFor(Done done) {
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < kPageTimeoutMs) {
            PumpMessages();
            if (done()) return true;
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
        return false;
    }

    // Until the page's title holds `part`.
    bool WaitForTitle(const std::string& part) {
        return WaitFor([&] { return Title().find(part) != std::string::npos; });
    }

    std::string Url() { return host_.GetURLUtf8().c_str(); }

    // The loading state as the engine reports it: loading, succeeded, failed, completed, ready.
    std::string LoadingState() {
        std::string state;
        for (bool flag : {host_.IsLoading(), host_.IsLoadingSucceeded(), host_.IsLoadingFailed(),
                          host_.IsLoadingCompleted(), host_.IsDocumentReady()})
            state += flag ? '1' : '0';
        return state;
    }

    void Click(int x, int y) {
        SendMessageW(window_, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
        SendMessageW(window_, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
    }

    // A key as the system delivers it: the key going down, its characters, the key coming up.
    void Key(UINT virtualKey, const std::wstring& characters = {}) {
        SendMessageW(window_, WM_KEYDOWN, virtualKey, 1);
        for (wchar_t c : characters) SendMessageW(window_, WM_CHAR, c, 1);
        SendMessageW(window_, WM_KEYUP, virtualKey, 0xC0000001);
    }

    HWND window_ = nullptr;
    WebViewHost host_;
};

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

TEST_F(BrowserEngine, LoadingStateFollowsThePage) {
    ASSERT_TRUE(WaitFor([&] { return LoadingState() == "01011"; })) << LoadingState();
    host_.LoadURLW(text::BufferRef(L"file:///nonexistent/quillora/page.html"));
    ASSERT_TRUE(WaitFor([&] { return LoadingState().substr(0, 4) == "0011"; })) << LoadingState();
    host_.LoadHTMLW(text::BufferRef(L"<title>after</title>"));
    ASSERT_TRUE(WaitFor([&] { return LoadingState() == "01011"; })) << LoadingState();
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
    };
    for (const ScriptCase& c : cases) {
        const wkeJsValue value = host_.RunJSUtf8(c.script);
        EXPECT_NE(value, 0) << c.script;
        EXPECT_EQ(read.type(value), c.type) << c.script;
        EXPECT_STREQ(read.text(value), c.text) << c.script;
        EXPECT_EQ(read.number(value), c.number) << c.script;
    }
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
    host_.SetEditable(true);
    EXPECT_STREQ(read.text(host_.RunJSUtf8("document.designMode")), "on");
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

TEST_F(BrowserEngine, CookiesAndTheUserAgentGoBothWays) {
    PageServer server(kReportingPage, "from_server=1; Path=/");
    ASSERT_FALSE(server.url().empty());
    const std::wstring url(server.url().begin(), server.url().end());
    host_.LoadURLW(text::BufferRef(url.c_str()));
    ASSERT_TRUE(WaitForTitle("\"cookie\":\"from_server=1\"")) << Title();
    // Set by the server, read by the host.
    EXPECT_TRUE(WaitFor([&] { return std::string(host_.GetCookie().c_str()) == "from_server=1"; }))
        << host_.GetCookie().c_str();
    host_.SetCookie(server.url().c_str(), "flavour=oat; Path=/");
    host_.SetCookie(server.url().c_str(), "no equals sign at all");  // bad syntax: nothing set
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

// Page events: each routine (__stdcall, as WebViewHost takes them) writes what it was given into
// the log, one line per call, for the test to wait for.

std::vector<std::string> g_events;
// What the dialog and navigation routines answer.
bool g_confirmAnswer = false;
const wchar_t* g_promptAnswer = nullptr;
std::string g_refusedPart;  // navigations to addresses holding it are refused
wkeWebView g_createdView = nullptr;

std::string Text(wkeString string) {
    using Reader = const wchar_t*(WKE_CALL*)(wkeString);
    static const auto read = reinterpret_cast<Reader>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"node.dll"), "quilloraStringText")));
    return Narrow(read(string));
}

void Log(std::string line) { g_events.push_back(std::move(line)); }

void __stdcall OnTitle(wkeWebView, void*, wkeString title) { Log("title " + Text(title)); }
void __stdcall OnUrl(wkeWebView, void*, wkeString url) { Log("url " + Text(url)); }
void __stdcall OnUrl2(wkeWebView, void*, wkeWebFrameHandle frame, wkeString url) {
    Log("url2 " + std::to_string(reinterpret_cast<std::uintptr_t>(frame)) + " " + Text(url));
}
void __stdcall OnAlert(wkeWebView, void*, wkeString message) { Log("alert " + Text(message)); }
wkeBool __stdcall OnConfirm(wkeWebView, void*, wkeString message) {
    Log("confirm " + Text(message));
    return g_confirmAnswer;
}
wkeBool __stdcall OnPrompt(wkeWebView, void*, wkeString message, wkeString defaultText, wkeString result) {
    Log("prompt " + Text(message) + " [" + Text(defaultText) + "]");
    if (!g_promptAnswer) return false;
    using Writer = void(WKE_CALL*)(wkeString, const wchar_t*);
    const auto write = reinterpret_cast<Writer>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"node.dll"), "quilloraSetStringText")));
    write(result, g_promptAnswer);
    return true;
}
wkeBool __stdcall OnNavigation(wkeWebView, void*, wkeNavigationType type, wkeString url) {
    const std::string address = Text(url);
    Log("navigation " + std::to_string(type) + " " + address);
    return g_refusedPart.empty() || address.find(g_refusedPart) == std::string::npos;
}
wkeWebView __stdcall OnCreateView(wkeWebView, void*, wkeNavigationType, wkeString url, wkeString) {
    Log("new window " + Text(url));
    return g_createdView;
}
void __stdcall OnReady(wkeWebView, void*) { Log("ready"); }
void __stdcall OnReady2(wkeWebView, void*, wkeWebFrameHandle frame) {
    Log("ready2 " + std::to_string(reinterpret_cast<std::uintptr_t>(frame)));
}
void __stdcall OnLoadingFinish(wkeWebView, void*, wkeString url, wkeLoadingResult result, wkeString reason) {
    Log("finish " + std::to_string(result) + " " + Text(url) + " " + Text(reason));
}
wkeBool __stdcall OnDownload(wkeWebView, void*, const char* url) {
    Log(std::string("download ") + url);
    return true;
}
void __stdcall OnConsole(wkeWebView, void*, wkeConsoleLevel level, wkeString message, wkeString source, unsigned line,
                         wkeString) {
    Log("console " + std::to_string(level) + " " + Text(message) + " " + Text(source) + ":" + std::to_string(line));
}
wkeBool __stdcall OnBegin(wkeWebView, void*, const char* url, void* job) {
    Log("begin " + std::to_string(reinterpret_cast<std::uintptr_t>(job)) + " " + url);
    return false;
}
void __stdcall OnEnd(wkeWebView, void*, const char* url, void* job, const void* body, int length) {
    Log("end " + std::to_string(reinterpret_cast<std::uintptr_t>(job)) + " " + url + " " +
        std::string(static_cast<const char*>(body), static_cast<std::size_t>(length)));
}
wkeBool __stdcall OnResponse(wkeWebView, void*, const char* url, void* job) {
    Log("response " + std::to_string(reinterpret_cast<std::uintptr_t>(job)) + " " + url);
    return false;
}
void __stdcall OnContextCreated(wkeWebView, void*, wkeWebFrameHandle frame, void* context, int, int world) {
    Log("context " + std::to_string(reinterpret_cast<std::uintptr_t>(frame)) + " world " + std::to_string(world) +
        " id " + std::to_string(reinterpret_cast<std::uintptr_t>(context)));
}
void __stdcall OnContextReleased(wkeWebView, void*, wkeWebFrameHandle, void* context, int) {
    Log("released id " + std::to_string(reinterpret_cast<std::uintptr_t>(context)));
}
void __stdcall OnMouseOverUrl(wkeWebView, void*, wkeString url) { Log("over " + Text(url)); }
void __stdcall OnMedia(wkeWebView, void*, const char* url, wkeString element) {
    Log("media " + Text(element) + " " + url);
}
void __stdcall OnFavicon(wkeWebView, void*, const char* url, const wkeBytes* icon) {
    Log(std::string("favicon ") + url + " " + std::string(static_cast<const char*>(icon->data), icon->length));
}

class PageEvents : public BrowserEngine {
protected:
    void SetUp() override {
        g_events.clear();
        g_confirmAnswer = false;
        g_promptAnswer = nullptr;
        g_refusedPart.clear();
        g_createdView = nullptr;
        BrowserEngine::SetUp();
    }

    // Until a line of the log starts with `prefix` and holds `part`; the line, or empty after the
    // deadline. What the view did before the test subscribed may still be arriving: each wait
    // names its own page.
    std::string WaitForEvent(const std::string& prefix, const std::string& part = {}) {
        std::string found;
        WaitFor([&] {
            for (const std::string& line : g_events)
                if (line.rfind(prefix, 0) == 0 && line.find(part) != std::string::npos) return found = line, true;
            return false;
        });
        return found;
    }

    bool Logged(const std::string& line) { return std::find(g_events.begin(), g_events.end(), line) != g_events.end(); }

    std::string Events() {
        std::string all;
        for (const std::string& line : g_events) all += line + "\n";
        return all;
    }

    void Load(const std::string& url) {
        const std::wstring wide(url.begin(), url.end());
        host_.LoadURLW(text::BufferRef(wide.c_str()));
    }
};

TEST_F(PageEvents, TitleAndAddressChangesCarryTheirTexts) {
    host_.OnTitleChanged(reinterpret_cast<const void*>(&OnTitle));
    host_.OnURLChanged(reinterpret_cast<const void*>(&OnUrl));
    host_.OnURLChanged2(reinterpret_cast<const void*>(&OnUrl2));
    PageServer server("<title>first</title>", "a=1");
    Load(server.url() + "page");
    EXPECT_EQ(WaitForEvent("url ", server.url()), "url " + server.url() + "page") << Events();
    EXPECT_EQ(WaitForEvent("url2 ", server.url()), "url2 1 " + server.url() + "page") << Events();
    EXPECT_EQ(WaitForEvent("title first"), "title first") << Events();
    host_.RunJSUtf8("document.title = 'second'; location.hash = 'part'");
    EXPECT_EQ(WaitForEvent("title second"), "title second") << Events();
    EXPECT_EQ(WaitForEvent("url " + server.url() + "page#part"), "url " + server.url() + "page#part") << Events();
}

struct DialogCase {
    const char* script;  // run by the page after the host's call returns
    bool confirmAnswer;
    const wchar_t* promptAnswer;  // null: the prompt is cancelled
    const char* logged;
    const char* pageSaw;  // what the page put in its title
};

TEST_F(PageEvents, DialogsWaitForTheRoutinesAnswer) {
    host_.OnAlertBox(reinterpret_cast<const void*>(&OnAlert));
    host_.OnConfirmBox(reinterpret_cast<const void*>(&OnConfirm));
    host_.OnPromptBox(reinterpret_cast<const void*>(&OnPrompt));
    const DialogCase cases[] = {
        {"alert('hello there'); document.title = 'after alert'", false, nullptr, "alert hello there", "after alert"},
        {"document.title = 'confirm ' + confirm('sure?')", false, nullptr, "confirm sure?", "confirm false"},
        {"document.title = 'confirm ' + confirm('really?')", true, nullptr, "confirm really?", "confirm true"},
        {"document.title = 'prompt ' + prompt('name?', 'anon')", false, L"Zo\u00eb", "prompt name? [anon]",
         "prompt Zo\u00eb"},
        {"document.title = 'prompt ' + prompt('age?')", false, nullptr, "prompt age? []", "prompt null"},
    };
    for (const DialogCase& c : cases) {
        g_events.clear();
        g_confirmAnswer = c.confirmAnswer;
        g_promptAnswer = c.promptAnswer;
        host_.RunJSUtf8((std::string("setTimeout(() => { ") + c.script + " })").c_str());
        EXPECT_EQ(WaitForEvent(c.logged), c.logged) << Events();
        EXPECT_TRUE(WaitForTitle(c.pageSaw)) << c.script << " gave " << Title();
    }
}

TEST_F(PageEvents, DialogsWithoutARoutineDoNotHoldThePage) {
    host_.RunJSUtf8("setTimeout(() => { alert('x'); document.title = 'confirm ' + confirm('y') + ' ' + prompt('z') })");
    EXPECT_TRUE(WaitForTitle("confirm false null")) << Title();
}

TEST_F(PageEvents, ARefusedNavigationLeavesThePageWhereItWas) {
    host_.OnNavigation(reinterpret_cast<const void*>(&OnNavigation));
    host_.OnLoadingFinish(reinterpret_cast<const void*>(&OnLoadingFinish));
    PageServer server("<title>served</title><a id=next href=next style='display:block;height:100px'>next</a>", "a=1");
    Load(server.url() + "start");
    ASSERT_TRUE(WaitForTitle("served")) << Title();
    EXPECT_TRUE(Logged("navigation 5 " + server.url() + "start")) << Events();
    EXPECT_EQ(WaitForEvent("finish ", server.url()), "finish 0 " + server.url() + "start ") << Events();
    g_refusedPart = "refused";
    g_events.clear();
    Load(server.url() + "refused");
    EXPECT_EQ(WaitForEvent("finish "), "finish 2 " + server.url() + "refused net::ERR_ABORTED") << Events();
    EXPECT_TRUE(Logged("navigation 5 " + server.url() + "refused")) << Events();
    EXPECT_EQ(Url(), server.url() + "start");
    g_events.clear();
    Click(20, 20);  // the link: a navigation the page starts
    EXPECT_EQ(WaitForEvent("navigation "), "navigation 0 " + server.url() + "next") << Events();
    EXPECT_EQ(WaitForEvent("finish "), "finish 0 " + server.url() + "next ") << Events();
}

TEST_F(PageEvents, LoadingEndsInReadinessOrTheBrowsersReason) {
    host_.OnDocumentReady(reinterpret_cast<const void*>(&OnReady));
    host_.OnDocumentReady2(reinterpret_cast<const void*>(&OnReady2));
    host_.OnLoadingFinish(reinterpret_cast<const void*>(&OnLoadingFinish));
    PageServer server("<title>t</title><iframe src='inner'></iframe>", "a=1");
    Load(server.url());
    EXPECT_EQ(WaitForEvent("finish ", server.url()), "finish 0 " + server.url() + " ") << Events();
    // Ready before finished, the inner frame too.
    const auto finish = std::find(g_events.begin(), g_events.end(), "finish 0 " + server.url() + " ");
    EXPECT_NE(std::find(g_events.begin(), finish, "ready"), finish) << Events();
    EXPECT_NE(std::find(g_events.begin(), finish, "ready2 1"), finish) << Events();
    EXPECT_NE(std::find(g_events.begin(), finish, "ready2 2"), finish) << Events();
    g_events.clear();
    host_.LoadURLW(text::BufferRef(L"file:///nonexistent/quillora/page.html"));
    EXPECT_EQ(WaitForEvent("finish "), "finish 1 file:///nonexistent/quillora/page.html net::ERR_FILE_NOT_FOUND")
        << Events();
    EXPECT_FALSE(Logged("ready")) << Events();  // the error page is not the document
}

TEST_F(PageEvents, ConsoleMessagesCarryLevelTextAndLine) {
    host_.OnConsole(reinterpret_cast<const void*>(&OnConsole));
    PageServer server(
        "<title>c</title>\n<script>\nconsole.log('hello', 42, {a: 1});\nconsole.warn('careful');\n"
        "null.boom;\n</script>",
        "a=1");
    Load(server.url());
    const std::string source = server.url();
    EXPECT_EQ(WaitForEvent("console 1 "), "console 1 hello 42 Object " + source + ":3") << Events();
    EXPECT_EQ(WaitForEvent("console 3 "), "console 3 careful " + source + ":4") << Events();
    const std::string error = WaitForEvent("console 4 ");
    EXPECT_NE(error.find("TypeError"), std::string::npos) << Events();
    EXPECT_NE(error.find(source + ":5"), std::string::npos) << Events();
}

TEST_F(PageEvents, RequestsBeginAnswerAndEndWithTheirBodies) {
    host_.OnLoadUrlBegin(reinterpret_cast<const void*>(&OnBegin));
    host_.NetOnResponse(reinterpret_cast<const void*>(&OnResponse));
    host_.OnLoadUrlEnd(reinterpret_cast<const void*>(&OnEnd));
    PageServer server("<title>body</title>", "a=1");
    Load(server.url() + "doc");
    const std::string begin = WaitForEvent("begin ", server.url());
    ASSERT_FALSE(begin.empty()) << Events();
    const std::string job = begin.substr(6, begin.find(' ', 6) - 6);
    EXPECT_EQ(begin, "begin " + job + " " + server.url() + "doc");
    EXPECT_EQ(WaitForEvent("response " + job + " "), "response " + job + " " + server.url() + "doc") << Events();
    EXPECT_EQ(WaitForEvent("end " + job + " "), "end " + job + " " + server.url() + "doc <title>body</title>")
        << Events();
}

TEST_F(PageEvents, ScriptContextsComeAndGoWithTheirDocuments) {
    host_.OnDidCreateScriptContext(reinterpret_cast<const void*>(&OnContextCreated));
    host_.OnWillReleaseScriptContext(reinterpret_cast<const void*>(&OnContextReleased));
    host_.LoadHTMLW(text::BufferRef(L"<title>one</title>"));
    const std::string first = WaitForEvent("context 1 world 0 id ");
    ASSERT_FALSE(first.empty()) << Events();
    const std::string id = first.substr(first.rfind(' ') + 1);
    host_.LoadHTMLW(text::BufferRef(L"<title>two</title>"));
    EXPECT_EQ(WaitForEvent("released id " + id), "released id " + id) << Events();
}

TEST_F(PageEvents, TheLinkUnderTheMouseAndMediaAboutToLoad) {
    host_.OnMouseOverUrlChanged(reinterpret_cast<const void*>(&OnMouseOverUrl));
    host_.OnWillMediaLoad(reinterpret_cast<const void*>(&OnMedia));
    PageServer server(
        "<title>m</title><a href='/linked' style='display:block;height:100px'>link</a>"
        "<div style='height:100px'></div><video src='/clip.webm'></video>",
        "a=1");
    Load(server.url());
    ASSERT_TRUE(WaitForTitle("m")) << Title();
    EXPECT_EQ(WaitForEvent("media "), "media video " + server.url() + "clip.webm") << Events();
    SendMessageW(window_, WM_MOUSEMOVE, 0, MAKELPARAM(20, 20));
    EXPECT_EQ(WaitForEvent("over ", server.url()), "over " + server.url() + "linked") << Events();
    g_events.clear();
    SendMessageW(window_, WM_MOUSEMOVE, 0, MAKELPARAM(20, 150));
    EXPECT_EQ(WaitForEvent("over"), "over ") << Events();
}

TEST_F(PageEvents, NewWindowsGoWhereTheRoutineSays) {
    PageServer server("<title>w</title>", "a=1");
    Load(server.url());
    ASSERT_TRUE(WaitForTitle("w")) << Title();
    // Refused by the routine: the page stays.
    host_.OnCreateView(reinterpret_cast<const void*>(&OnCreateView));
    host_.RunJSUtf8(("setTimeout(() => window.open('" + server.url() + "popup', '_blank', 'width=200'))").c_str());
    EXPECT_EQ(WaitForEvent("new window "), "new window " + server.url() + "popup") << Events();
    // Without a routine the view itself shows it.
    host_.ReleaseAllEvents();
    host_.RunJSUtf8(("setTimeout(() => window.open('" + server.url() + "second'))").c_str());
    EXPECT_TRUE(WaitFor([&] { return Url() == server.url() + "second"; })) << Url();
}

TEST_F(PageEvents, DownloadsGoToTheRoutine) {
    host_.OnDownload(reinterpret_cast<const void*>(&OnDownload));
    PageServer server("<title>d</title><a id=get href='/file.bin' download>get</a>", "a=1");
    Load(server.url());
    ASSERT_TRUE(WaitForTitle("d")) << Title();
    host_.RunJSUtf8("get.click()");
    EXPECT_EQ(WaitForEvent("download "), "download " + server.url() + "file.bin") << Events();
}

TEST_F(PageEvents, TheIconComesWithItsBytes) {
    PageServer server("<title>i</title><link rel=icon href='/icon.png'>", "a=1");
    Load(server.url());
    ASSERT_TRUE(WaitForTitle("i")) << Title();
    EXPECT_EQ(host_.NetGetFavicon(reinterpret_cast<const void*>(&OnFavicon)), 1);
    // The server gives every address the same page: those are the icon's bytes.
    EXPECT_EQ(WaitForEvent("favicon "),
              "favicon " + server.url() + "icon.png <title>i</title><link rel=icon href='/icon.png'>")
        << Events();
}

TEST_F(PageEvents, APostCarriesItsBody) {
    PageServer server("<title>posted</title>", "a=1");
    const std::wstring url(server.url().begin(), server.url().end());
    const char body[] = "name=Zo%C3%AB&n=1";
    host_.PostURLW(text::BufferRef((url + L"form").c_str()), text::BufferRef(body, sizeof body - 1));
    ASSERT_TRUE(WaitForTitle("posted")) << Title();
    const std::string requests = server.Requests();
    EXPECT_EQ(requests.rfind("POST /form HTTP/1.1\r\n", 0), 0u) << requests;
    EXPECT_NE(requests.find("Content-Type: application/x-www-form-urlencoded\r\n"), std::string::npos) << requests;
    EXPECT_EQ(requests.substr(requests.size() - (sizeof body - 1)), body) << requests;
    // The next load is a plain GET again.
    Load(server.url() + "again");
    ASSERT_TRUE(WaitFor([&] { return server.Requests().find("GET /again") != std::string::npos; }));
}

}  // namespace

// The page's events through WebViewHost's subscriptions, each with the arguments the browser's
// page gave: the routines log what they get, and the test waits for the lines it expects.
#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "browser_fixture.h"
#include "engine/wke_events.h"
#include "page_server.h"
#include "tests/fresh_process.h"

namespace {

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
std::string EventLines() {
    std::string all;
    for (const std::string& line : g_events) all += line + "\n";
    return all;
}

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
                         wkeString stack) {
    Log("console " + std::to_string(level) + " " + Text(message) + " " + Text(source) + ":" + std::to_string(line));
    if (!Text(stack).empty()) Log("stack " + Text(message) + "\n" + Text(stack));
}
// The engine's own calls take its own convention, without WebViewHost's thunks between.
void WKE_CALL OnPaint(wkeWebView, void*, HDC, int x, int y, int width, int height) {
    Log("paint " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(width) + "x" +
        std::to_string(height));
}
void WKE_CALL OnEngineConsole(wkeWebView view, void* param, wkeConsoleLevel level, wkeString message, wkeString source,
                              unsigned line, wkeString stack) {
    OnConsole(view, param, level, message, source, line, stack);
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

    std::string Events() { return EventLines(); }

    void Load(const std::string& url) {
        const std::wstring wide(url.begin(), url.end());
        host_.LoadURLW(text::BufferRef(wide.c_str()));
    }
};

TEST_F(PageEvents, TitleAndAddressChangesCarryTheirTexts) {
    host_.OnTitleChanged(reinterpret_cast<const void*>(&OnTitle));
    host_.OnURLChanged(reinterpret_cast<const void*>(&OnUrl));
    host_.OnURLChanged2(reinterpret_cast<const void*>(&OnUrl2));
    PageServer server("<title>first</title>", "");
    Load(server.url() + "page");
    EXPECT_EQ(WaitForEvent("url ", server.url()), "url " + server.url() + "page") << Events();
    EXPECT_EQ(WaitForEvent("url2 ", server.url()), "url2 1 " + server.url() + "page") << Events();
    EXPECT_EQ(WaitForEvent("title first"), "title first") << Events();
    host_.RunJSUtf8("document.title = 'second'; location.hash = 'part'");
    EXPECT_EQ(WaitForEvent("title second"), "title second") << Events();
    EXPECT_EQ(WaitForEvent("url " + server.url() + "page#part"), "url " + server.url() + "page#part") << Events();
    // An inner frame's address is its own frame's, and not the page's.
    g_events.clear();
    host_.RunJSUtf8("document.body.append(Object.assign(document.createElement('iframe'), {src: 'inner'}))");
    EXPECT_EQ(WaitForEvent("url2 ", "inner"), "url2 2 " + server.url() + "inner") << Events();
    EXPECT_FALSE(Logged("url " + server.url() + "inner")) << Events();
}

// Only the main frame's title is the page's: an inner frame's own title is no title event.
// A page with an inner frame of its own site and one of another (127.0.0.1 and localhost are two
// sites: the browser draws the second in a process of its own). Each frame's address, readiness,
// console message and requests (their bodies too) reach the routines; a script runs in each frame and its answer comes
// back; only the other site's frame is remote.
TEST(FreshProcess, EveryFrameOfAPageReachesTheRoutines) {
    FRESH_PROCESS_ONLY();
    PageServer server(
        "<title>frames</title><script>if (window === top) document.write('<iframe src=\"/same\"></iframe>"
        "<iframe src=\"http://localhost:' + location.port + '/cross\"></iframe>'); else { window.where = "
        "location.href; console.log('inside ' + location.href); fetch('/asked-by-' + location.hostname).then(r => "
        "r.text()); }</script>",
        "");
    ASSERT_FALSE(server.url().empty());
    g_events.clear();
    ClientView view(WS_POPUP);
    ASSERT_TRUE(view.Bind());
    view.host().OnURLChanged2(reinterpret_cast<const void*>(&OnUrl2));
    view.host().OnDocumentReady2(reinterpret_cast<const void*>(&OnReady2));
    view.host().OnConsole(reinterpret_cast<const void*>(&OnConsole));
    view.host().OnLoadUrlBegin(reinterpret_cast<const void*>(&OnBegin));
    view.host().OnLoadUrlEnd(reinterpret_cast<const void*>(&OnEnd));
    view.host().LoadURL(server.url().c_str());
    const std::string same = server.url() + "same";
    const std::string cross = "http://localhost:" + std::to_string(server.port()) + "/cross";
    // The frame a url2 line names for `url`, once it has come.
    const auto frameOf = [](const std::string& url) -> wkeWebFrameHandle {
        for (const std::string& line : g_events) {
            const auto space = line.find(' ', 5);
            if (line.rfind("url2 ", 0) == 0 && space != std::string::npos && line.substr(space + 1) == url)
                return reinterpret_cast<wkeWebFrameHandle>(std::stoull(line.substr(5, space - 5)));
        }
        return nullptr;
    };
    const auto logged = [](const std::string& start) {
        return std::any_of(g_events.begin(), g_events.end(),
                           [&](const std::string& line) { return line.rfind(start, 0) == 0; });
    };
    // A request the frame's own script made, heard as a job of the view's, and its end with the
    // body the server gave (the page itself: it answers every request with it).
    const auto asked = [](const std::string& url) {
        const auto ends = [&](const std::string& line, const std::string& end) {
            return line.size() > end.size() && line.compare(line.size() - end.size(), std::string::npos, end) == 0;
        };
        const std::string body = " " + url + " <title>frames</title>";
        return std::any_of(
                   g_events.begin(), g_events.end(),
                   [&](const std::string& line) { return line.rfind("begin ", 0) == 0 && ends(line, " " + url); }) &&
               std::any_of(g_events.begin(), g_events.end(), [&](const std::string& line) {
                   return line.rfind("end ", 0) == 0 && line.find(body) != std::string::npos;
               });
    };
    const std::string sameAsked = server.url() + "asked-by-127.0.0.1";
    const std::string crossAsked = "http://localhost:" + std::to_string(server.port()) + "/asked-by-localhost";
    const auto ready = [&](const std::string& url) {
        const wkeWebFrameHandle frame = frameOf(url);
        return frame && logged("ready2 " + std::to_string(reinterpret_cast<std::uintptr_t>(frame)));
    };
    view.PumpWhile([&] {
        return !(ready(same) && ready(cross) && logged("console 1 inside " + same) &&
                 logged("console 1 inside " + cross) && asked(sameAsked) && asked(crossAsked));
    });
    std::string all;
    for (const std::string& line : g_events) all += line + "\n";
    ASSERT_TRUE(ready(same)) << all;
    ASSERT_TRUE(ready(cross)) << all;
    EXPECT_TRUE(logged("console 1 inside " + same)) << all;
    EXPECT_TRUE(logged("console 1 inside " + cross)) << all;
    EXPECT_TRUE(asked(sameAsked)) << all;
    EXPECT_TRUE(asked(crossAsked)) << all;

    const wkeWebView handle = view.host().GetViewHandle();
    const wkeWebFrameHandle main = wkeWebFrameGetMainFrame(handle);
    const wkeWebFrameHandle sameFrame = frameOf(same);
    const wkeWebFrameHandle crossFrame = frameOf(cross);
    EXPECT_TRUE(wkeIsMainFrame(handle, main));
    EXPECT_FALSE(wkeIsMainFrame(handle, crossFrame));
    EXPECT_STREQ(wkeGetFrameUrl(handle, sameFrame), same.c_str());
    EXPECT_STREQ(wkeGetFrameUrl(handle, crossFrame), cross.c_str());
    const ScriptReaders read = BindScriptReaders();
    EXPECT_STREQ(read.text(wkeRunJsByFrame(handle, crossFrame, "return where", true)), cross.c_str());
    EXPECT_STREQ(read.text(wkeRunJsByFrame(handle, sameFrame, "where", false)), same.c_str());
    EXPECT_FALSE(wkeIsWebRemoteFrame(handle, main));
    EXPECT_FALSE(wkeIsWebRemoteFrame(handle, sameFrame));
    EXPECT_TRUE(wkeIsWebRemoteFrame(handle, crossFrame));

    // A dialog of the frame in another process asks the routine, and its answer reaches that frame.
    view.host().OnConfirmBox(reinterpret_cast<const void*>(&OnConfirm));
    g_confirmAnswer = true;
    wkeRunJsByFrame(handle, crossFrame, "setTimeout(() => { window.answered = confirm('from the frame?') })", false);
    view.PumpWhile([&] {
        return std::string(read.text(wkeRunJsByFrame(handle, crossFrame, "String(window.answered)", false))) != "true";
    });
    EXPECT_TRUE(logged("confirm from the frame?"));
    EXPECT_STREQ(read.text(wkeRunJsByFrame(handle, crossFrame, "String(window.answered)", false)), "true");

    // A navigation inside that frame asks the navigation routine, which may refuse it.
    view.host().OnNavigation(reinterpret_cast<const void*>(&OnNavigation));
    g_refusedPart = "refused";
    const std::string refused = "http://localhost:" + std::to_string(server.port()) + "/refused";
    wkeRunJsByFrame(handle, crossFrame, "location = '/refused'", false);
    view.PumpWhile([&] { return !logged("navigation 5 " + refused); });
    EXPECT_TRUE(logged("navigation 5 " + refused));
    EXPECT_STREQ(read.text(wkeRunJsByFrame(handle, crossFrame, "location.href", false)), cross.c_str());
}

TEST(Frames, EveryFrameOfAPageReachesTheRoutines) {
    EXPECT_TRUE(PassesInFreshProcess("EveryFrameOfAPageReachesTheRoutines"));
}

// A document the host gives as text at its server's address is the page there from then on: a
// reload, a browser started again (another profile folder) and a step back to it show the host's
// document again, and the server is never asked for that address. (sessionStorage counts the
// document's loads within one browser.)
TEST(FreshProcess, AHostsDocumentLasts) {
    FRESH_PROCESS_ONLY();
    PageServer server("<title>the server's</title>", "");
    ASSERT_FALSE(server.url().empty());
    const std::string base = server.url() + "given";
    g_events.clear();
    ClientView view(WS_POPUP);
    ASSERT_TRUE(view.Bind());
    view.host().OnTitleChanged(reinterpret_cast<const void*>(&OnTitle));
    const auto count = [](const std::string& line) { return std::count(g_events.begin(), g_events.end(), line); };
    const auto waitFor = [&](const std::string& line, std::ptrdiff_t times) {
        view.PumpWhile([&] { return count(line) < times; });
        return count(line) >= times;
    };
    view.host().LoadHtmlWithBaseUrlUtf8(
        "<title>-</title><script>sessionStorage.n = +(sessionStorage.n || 0) + 1;"
        " document.title = 'given ' + sessionStorage.n</script>",
        base.c_str());
    ASSERT_TRUE(waitFor("title given 1", 1)) << EventLines();
    view.host().Reload();
    ASSERT_TRUE(waitFor("title given 2", 1)) << EventLines();
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring folder = std::wstring(temp) + L"quillora-document-" + std::to_wstring(GetCurrentProcessId());
    view.host().SetLocalStorageFullPathW(text::BufferRef(folder.c_str()));
    ASSERT_TRUE(waitFor("title given 1", 2)) << EventLines();
    view.host().LoadURL((server.url() + "elsewhere").c_str());
    ASSERT_TRUE(waitFor("title the server's", 1)) << EventLines();
    // Back again: the host's document, made again or kept whole by the browser's back-forward cache.
    view.host().GoBack();
    view.PumpWhile([&] { return view.Title().rfind("given ", 0) != 0; });
    ASSERT_EQ(view.Title().rfind("given ", 0), 0u) << view.Title();
    EXPECT_EQ(server.CountRequests("GET /given "), 0) << server.Requests();
}

TEST(HostDocuments, AHostsDocumentLasts) { EXPECT_TRUE(PassesInFreshProcess("AHostsDocumentLasts")); }

// What the window routine heard: the address, what opened the window, and the engine's answer to
// whether the user's action did, asked inside the routine.
struct OpenedWindow {
    std::string url;
    wkeNavigationType type = WKE_NAVIGATION_OTHER;
    bool userGesture = false;
};
std::vector<OpenedWindow> g_opened;
WebViewHost* g_opener = nullptr;

wkeWebView __stdcall ShowOpenedWindow(wkeWebView, void*, wkeNavigationType type, wkeString url, wkeString) {
    g_opened.push_back({Text(url), type, g_opener->IsProcessingUserGesture()});
    return g_createdView;
}

// A window the page opens keeps its opener: the view the routine gives shows the browser's own
// window, which knows its name, has its copy of the opener's session storage and posts back to the
// page that opened it, as a sign-in window does. The routine hears whether a link, a form or a
// script opened it, and whether the user's click did.
TEST(FreshProcess, AWindowKeepsItsOpener) {
    FRESH_PROCESS_ONLY();
    PageServer server(
        "<title>-</title><body style='margin:0'><a href='/signin?by=link' target=byLink style='position:absolute;"
        "left:0;top:0;width:200px;height:40px'>link</a><form action='/signin' target=byForm><button name=by "
        "value=form style='position:absolute;left:0;top:60px;width:200px;height:40px'>form</button></form><script>"
        "if (opener) { document.title = 'window ' + name + ' ' + sessionStorage.s;"
        " opener.postMessage('signed in ' + location.search, '*'); }"
        " else { sessionStorage.s = 'kept'; addEventListener('message', e => document.title = e.data);"
        " document.title = 'opener'; }</script>",
        "");
    ASSERT_FALSE(server.url().empty());
    ClientView opener;
    ClientView shown;
    ASSERT_TRUE(opener.Bind());
    ASSERT_TRUE(shown.Bind());
    g_opener = &opener.host();
    g_createdView = shown.host().GetViewHandle();
    opener.host().OnCreateView(reinterpret_cast<const void*>(&ShowOpenedWindow));
    opener.host().LoadURL(server.url().c_str());
    opener.PumpWhile([&] { return opener.Title() != "opener"; });
    ASSERT_EQ(opener.Title(), "opener");

    struct Case {
        std::string by;
        std::string window;  // the name the page gave it
        std::function<void()> open;
        wkeNavigationType type;
        bool userGesture;
    };
    const Case cases[] = {
        {"link", "byLink", [&] { opener.Click(100, 20); }, WKE_NAVIGATION_LINK_CLICK, true},
        {"form", "byForm", [&] { opener.Click(100, 80); }, WKE_NAVIGATION_FORM_SUBMIT, true},
        {"script", "byScript",
         [&] { opener.host().RunJSUtf8("setTimeout(() => open('/signin?by=script', 'byScript'))"); },
         WKE_NAVIGATION_OTHER, false},
    };
    for (const Case& opening : cases) {
        SCOPED_TRACE(opening.by);
        g_opened.clear();
        opening.open();
        const std::string signedIn = "signed in ?by=" + opening.by;
        opener.PumpWhile([&] { return opener.Title() != signedIn; });
        EXPECT_EQ(opener.Title(), signedIn);
        ASSERT_EQ(g_opened.size(), 1u);
        EXPECT_EQ(g_opened[0].url, server.url() + "signin?by=" + opening.by);
        EXPECT_EQ(g_opened[0].type, opening.type);
        EXPECT_EQ(g_opened[0].userGesture, opening.userGesture);
        const std::string window = "window " + opening.window + " kept";
        shown.PumpWhile([&] { return shown.Title() != window; });
        EXPECT_EQ(shown.Title(), window);
        EXPECT_EQ(std::string(shown.host().GetURLUtf8().c_str()), g_opened[0].url);
    }
    g_createdView = nullptr;
}

TEST(Windows, AWindowKeepsItsOpener) { EXPECT_TRUE(PassesInFreshProcess("AWindowKeepsItsOpener")); }

TEST_F(PageEvents, AnInnerFramesTitleIsNotThePages) {
    host_.OnTitleChanged(reinterpret_cast<const void*>(&OnTitle));
    host_.LoadHTMLW(
        text::BufferRef(L"<title>outer</title><iframe srcdoc='<title>inner</title>inner'"
                        L" onload=\"document.title = 'outer, framed'\"></iframe>"));
    EXPECT_EQ(WaitForEvent("title outer, framed"), "title outer, framed") << Events();
    EXPECT_FALSE(Logged("title inner")) << Events();
}

// A link followed while nobody listened leaves nothing behind: the host's next load is the
// host's, not a link's.
TEST_F(PageEvents, ANavigationsReasonDoesNotOutliveIt) {
    PageServer server("<title>served</title><a id=next href=next style='display:block;height:100px'>next</a>", "");
    Load(server.url() + "start");
    ASSERT_TRUE(WaitForTitle("served")) << Title();
    Click(20, 20);
    ASSERT_TRUE(WaitFor([&] { return Url() == server.url() + "next"; })) << Url();
    host_.OnNavigation(reinterpret_cast<const void*>(&OnNavigation));
    Load(server.url() + "loaded");
    EXPECT_EQ(WaitForEvent("navigation ", "loaded"), "navigation 5 " + server.url() + "loaded") << Events();
}

struct DialogCase {
    const char* script;  // run by the page after the host's call returns
    bool confirmAnswer;
    const wchar_t* promptAnswer;  // null: the prompt is cancelled
    const char* logged;
    const char* pageSaw;  // what the page put in its title
};

// Each way a navigation comes carries its kind: a link, back and forward, a reload, a form, a
// form's POST made again by a reload, the host's own load.
TEST_F(PageEvents, NavigationsCarryTheirKinds) {
    host_.OnNavigation(reinterpret_cast<const void*>(&OnNavigation));
    PageServer server(
        "<title>served</title><a href=next style='display:block;height:100px'>next</a>"
        "<form action=sent><input name=q value=1></form><form action=posted method=post><input name=q value=2></form>",
        "");
    const std::string start = server.url() + "start", next = server.url() + "next", posted = server.url() + "posted";
    const struct {
        const char* way;
        std::function<void()> go;
        std::string logged;
        std::string address;  // where the view is once it went
    } cases[] = {
        {"the host's load", [&] { Load(start); }, "navigation 5 " + start, start},
        {"a link", [&] { Click(20, 20); }, "navigation 0 " + next, next},
        {"back", [&] { host_.GoBack(); }, "navigation 2 " + start, start},
        {"forward", [&] { host_.GoForward(); }, "navigation 2 " + next, next},
        {"a reload", [&] { host_.Reload(); }, "navigation 3 " + next, next},
        {"a form", [&] { host_.RunJSUtf8("document.forms[0].submit()"); }, "navigation 1 " + server.url() + "sent?q=1",
         server.url() + "sent?q=1"},
        {"a posted form", [&] { host_.RunJSUtf8("document.forms[1].submit()"); }, "navigation 1 " + posted, posted},
        {"its reload", [&] { host_.Reload(); }, "navigation 4 " + posted, posted},
    };
    for (const auto& c : cases) {
        g_events.clear();
        c.go();
        EXPECT_EQ(WaitForEvent("navigation "), c.logged) << c.way << "\n" << Events();
        ASSERT_TRUE(WaitFor([&] { return Url() == c.address && host_.IsDocumentReady(); })) << c.way << ": " << Url();
    }
}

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
    PageServer server("<title>served</title><a id=next href=next style='display:block;height:100px'>next</a>", "");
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
    PageServer server("<title>t</title><iframe src='inner'></iframe>", "");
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
        "");
    Load(server.url());
    const std::string source = server.url();
    EXPECT_EQ(WaitForEvent("console 1 "), "console 1 hello 42 Object " + source + ":3") << Events();
    EXPECT_EQ(WaitForEvent("console 3 "), "console 3 careful " + source + ":4") << Events();
    const std::string error = WaitForEvent("console 4 ");
    EXPECT_NE(error.find("TypeError"), std::string::npos) << Events();
    EXPECT_NE(error.find(source + ":5"), std::string::npos) << Events();
    // A message from within functions carries their stack, the innermost first.
    host_.RunJSUtf8("function inner() { console.error('deep'); }\nfunction outer() { inner(); }\nouter()");
    EXPECT_EQ(WaitForEvent("stack deep"), "stack deep\ninner (:1:28)\nouter (:2:20)\n(anonymous) (:3:1)\n") << Events();
}

// A console message and a script result of 70 MB are more than the engine keeps: each is read to
// its end and dropped, the script's call answers with nothing, and the page, its state and its
// browser stay.
TEST_F(PageEvents, MessagesTooLargeToKeepCostNeitherThePageNorItsBrowser) {
    host_.OnConsole(reinterpret_cast<const void*>(&OnConsole));
    const ScriptReaders read = BindScriptReaders();
    read.text(
        host_.RunJSUtf8("window.kept = 'still here'; console.log('x'.repeat(70 << 20)); console.log('after'); 1"));
    EXPECT_EQ(WaitForEvent("console 1 after").substr(0, 15), "console 1 after") << Events();
    EXPECT_TRUE(std::none_of(g_events.begin(), g_events.end(),
                             [](const std::string& line) { return line.rfind("console 1 xxx", 0) == 0; }));
    EXPECT_STREQ(read.text(host_.RunJSUtf8("'y'.repeat(70 << 20)")), "");
    EXPECT_STREQ(read.text(host_.RunJSUtf8("window.kept")), "still here");
}

// The engine's way of hearing titles, links and media is not the page's to use: a page that
// calls it, or puts something in its place, reports nothing.
TEST_F(PageEvents, APageCannotForgeTheEnginesEvents) {
    host_.OnTitleChanged(reinterpret_cast<const void*>(&OnTitle));
    host_.OnMouseOverUrlChanged(reinterpret_cast<const void*>(&OnMouseOverUrl));
    const ScriptReaders read = BindScriptReaders();
    EXPECT_STREQ(read.text(host_.RunJSUtf8("typeof quilloraPageEvent")), "undefined");
    read.text(
        host_.RunJSUtf8("try { quilloraPageEvent(JSON.stringify(['title', 'forged'])); } catch (e) {}"
                        "window.quilloraPageEvent = () => {};"
                        "try { quilloraPageEvent(JSON.stringify(['mouseOverUrl', 'http://forged/'])); } catch (e) {}"
                        "document.title = 'real'; 1"));
    EXPECT_EQ(WaitForEvent("title real"), "title real") << Events();
    EXPECT_FALSE(Logged("title forged")) << Events();
    EXPECT_TRUE(std::none_of(g_events.begin(), g_events.end(), [](const std::string& line) {
        return line.find("forged") != std::string::npos;
    })) << Events();
}

// A routine that pumps messages (as one showing a dialog does) does not run the view's later
// events inside itself: they come after it has returned, in order.
void __stdcall OnConsolePumping(wkeWebView, void*, wkeConsoleLevel, wkeString message, wkeString, unsigned, wkeString) {
    const std::string text = Text(message);
    Log("begin " + text);
    // Long enough for the page's later messages to reach the view meanwhile.
    constexpr DWORD kPumpMs = 1000;
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < kPumpMs) {
        PumpMessages();
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    Log("end " + text);
}

TEST_F(PageEvents, ARoutineThatPumpsMessagesSeesTheNextEventsAfterItReturns) {
    host_.OnConsole(reinterpret_cast<const void*>(&OnConsolePumping));
    const ScriptReaders read = BindScriptReaders();
    // The later messages come while the first routine still runs.
    read.text(
        host_.RunJSUtf8("console.log('one'); setTimeout(() => { console.log('two'); console.log('three'); }, 200); 1"));
    ASSERT_FALSE(WaitForEvent("end three").empty()) << Events();
    const std::vector<std::string> expected = {"begin one", "end one",     "begin two",
                                               "end two",   "begin three", "end three"};
    EXPECT_EQ(g_events, expected) << Events();
}

// A view belongs to the thread that made it: another thread's calls answer neutrally and change
// nothing.
TEST_F(PageEvents, AnotherThreadsCallsAnswerNeutrallyAndChangeNothing) {
    int width = -1;
    std::thread other([&] {
        width = host_.GetWidth();
        host_.SetUserKeyValue("owner", 7);
        host_.OnConsole(reinterpret_cast<const void*>(&OnConsole));
    });
    other.join();
    EXPECT_EQ(width, 0);
    EXPECT_EQ(host_.GetWidth(), kWidth);
    EXPECT_EQ(host_.GetUserKeyValue("owner"), 0);
    // The other thread's subscription did not take: the page's message reaches no routine.
    const ScriptReaders read = BindScriptReaders();
    read.text(host_.RunJSUtf8("console.log('unheard'); document.title = 'logged'"));
    ASSERT_TRUE(WaitForTitle("logged"));
    EXPECT_TRUE(g_events.empty()) << Events();
}

TEST_F(PageEvents, RequestsBeginAnswerAndEndWithTheirBodies) {
    host_.OnLoadUrlBegin(reinterpret_cast<const void*>(&OnBegin));
    host_.NetOnResponse(reinterpret_cast<const void*>(&OnResponse));
    host_.OnLoadUrlEnd(reinterpret_cast<const void*>(&OnEnd));
    PageServer server("<title>body</title>", "");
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

// A frame of another site runs in a process of its own: taken out of the page, its contexts go
// with it, as the host hears.
TEST_F(PageEvents, AFrameOfAnotherSiteTakesItsContextsWithIt) {
    host_.OnDidCreateScriptContext(reinterpret_cast<const void*>(&OnContextCreated));
    host_.OnWillReleaseScriptContext(reinterpret_cast<const void*>(&OnContextReleased));
    PageServer server("<title>outer</title>", "");
    Load(server.url());
    ASSERT_TRUE(WaitForTitle("outer")) << Title();
    g_events.clear();
    host_.RunJSUtf8(("const f = document.createElement('iframe'); f.id = 'other'; f.src = 'http://localhost:" +
                     std::to_string(server.port()) + "/inner'; document.body.appendChild(f); 1")
                        .c_str());
    // The frame's own world (world 0 of a frame other than the main one, handle 1).
    std::string created;
    ASSERT_TRUE(WaitFor([&] {
        for (const std::string& line : g_events)
            if (line.rfind("context ", 0) == 0 && line.rfind("context 1 ", 0) != 0 &&
                line.find(" world 0 ") != std::string::npos)
                created = line;
        return !created.empty();
    })) << Events();
    const std::string id = created.substr(created.rfind(' ') + 1);
    host_.RunJSUtf8("document.getElementById('other').remove(); 1");
    EXPECT_EQ(WaitForEvent("released id " + id), "released id " + id) << Events();
}

TEST_F(PageEvents, TheLinkUnderTheMouseAndMediaAboutToLoad) {
    host_.OnMouseOverUrlChanged(reinterpret_cast<const void*>(&OnMouseOverUrl));
    host_.OnWillMediaLoad(reinterpret_cast<const void*>(&OnMedia));
    PageServer server(
        "<title>m</title><a href='/linked' style='display:block;height:100px'>link</a>"
        "<div style='height:100px'></div><video src='/clip.webm'></video>",
        "");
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
    PageServer server("<title>w</title>", "");
    Load(server.url());
    ASSERT_TRUE(WaitForTitle("w")) << Title();
    // Refused by the routine: the page stays.
    host_.OnCreateView(reinterpret_cast<const void*>(&OnCreateView));
    host_.RunJSUtf8(("setTimeout(() => window.open('" + server.url() + "popup', '_blank', 'width=200'))").c_str());
    EXPECT_EQ(WaitForEvent("new window "), "new window " + server.url() + "popup") << Events();
    // A view the routine gives gets the page; the opener stays where it was, and nobody loads
    // what was refused.
    HWND other = CreateWindowExW(0, L"STATIC", L"given view", WS_POPUP | WS_VISIBLE, 200, 200, kWidth, kHeight, nullptr,
                                 nullptr, GetModuleHandleW(nullptr), nullptr);
    WebViewHost given;
    ASSERT_TRUE(given.BindWindow(other, false));
    g_createdView = given.GetViewHandle();
    host_.RunJSUtf8(("setTimeout(() => window.open('" + server.url() + "given'))").c_str());
    EXPECT_TRUE(WaitFor([&] { return std::string(given.GetURLUtf8().c_str()) == server.url() + "given"; }))
        << given.GetURLUtf8().c_str();
    EXPECT_EQ(Url(), server.url());
    EXPECT_EQ(server.Requests().find("/popup"), std::string::npos) << server.Requests();
    given.UnbindWindow();
    DestroyWindow(other);
    g_createdView = nullptr;
    // Other addresses (a mail handler, a script, the browser's own) are not followed, nor offered
    // to the routine: only web, data and file addresses are. The window after them shows that.
    g_events.clear();
    host_.RunJSUtf8(("setTimeout(() => { window.open('mailto:a@b.example'); window.open('javascript:1'); "
                     "window.open('chrome://version'); window.open('" +
                     server.url() + "after'); })")
                        .c_str());
    EXPECT_EQ(WaitForEvent("new window "), "new window " + server.url() + "after") << Events();
    EXPECT_EQ(g_events.size(), 1u) << Events();
    // Without a routine the view itself shows it.
    host_.ReleaseAllEvents();
    host_.RunJSUtf8(("setTimeout(() => window.open('" + server.url() + "second'))").c_str());
    EXPECT_TRUE(WaitFor([&] { return Url() == server.url() + "second"; })) << Url();
}

// Through the engine's own calls, as a program without WebViewHost makes them: the paint routine
// hears just the rectangle that changed; a destroyed view's page really closes (its last words
// reach the server), and none of its routines runs after, though the page kept the console busy.
TEST_F(PageEvents, AViewOfTheEnginesOwnPaintsWhatChangedAndClosesWhenDestroyed) {
    PageServer server(
        "<title>own</title><style>#b{position:absolute;left:50px;top:60px;width:10px;height:20px;"
        "background:#00f}</style><div id=b></div><script>setInterval(() => console.log('busy'), 5);"
        "addEventListener('pagehide', () => navigator.sendBeacon('/closed'))</script>",
        "");
    HWND window = CreateWindowExW(0, L"STATIC", L"engine's own view", WS_POPUP | WS_VISIBLE, 200, 200, 200, 150,
                                  nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    wkeWebView view = wkeCreateWebView();
    ASSERT_TRUE(view);
    wkeSetHandle(view, window);
    wkeResize(view, 200, 150);
    wkeOnPaintUpdated(view, reinterpret_cast<wkeCallback>(&OnPaint), nullptr);
    wkeOnConsole(view, reinterpret_cast<wkeCallback>(&OnEngineConsole), nullptr);
    const std::wstring url(server.url().begin(), server.url().end());
    wkeLoadURLW(view, url.c_str());
    ASSERT_EQ(WaitForEvent("console 1 busy"), "console 1 busy " + server.url() + ":1") << Events();
    ASSERT_TRUE(WaitFor([&] { return GetPixel(wkeGetViewDC(view), 55, 70) == RGB(0, 0, 255); }));
    g_events.clear();
    wkeRunJS(view, "b.style.background = '#f00'");
    EXPECT_EQ(WaitForEvent("paint 50,"), "paint 50,60 10x20") << Events();
    EXPECT_EQ(GetPixel(wkeGetViewDC(view), 55, 70), RGB(255, 0, 0));

    wkeDestroyWebView(view);
    g_events.clear();
    EXPECT_TRUE(WaitFor([&] { return server.Requests().find("/closed") != std::string::npos; })) << server.Requests();
    // A round trip through the engine on this thread: whatever the closed page sent is here by now.
    host_.RunJSUtf8("1");
    PumpMessages();
    EXPECT_EQ(Events(), "");
    DestroyWindow(window);
}

TEST_F(PageEvents, DownloadsGoToTheRoutine) {
    host_.OnDownload(reinterpret_cast<const void*>(&OnDownload));
    PageServer server("<title>d</title><a id=get href='/file.bin' download>get</a>", "");
    Load(server.url());
    ASSERT_TRUE(WaitForTitle("d")) << Title();
    host_.RunJSUtf8("get.click()");
    EXPECT_EQ(WaitForEvent("download "), "download " + server.url() + "file.bin") << Events();
}

// The icon's bytes, from the page's own server or from another origin's, which the page itself
// could not read.
TEST_F(PageEvents, TheIconComesWithItsBytes) {
    PageServer iconServer("icon bytes \x89PNG", "");
    for (const bool ownOrigin : {true, false}) {
        const std::string icon = ownOrigin ? "/icon.png" : iconServer.url() + "icon.png";
        const std::string page = "<title>i</title><link rel=icon href='" + icon + "'>";
        PageServer server(page, "");
        g_events.clear();
        Load(server.url());
        ASSERT_TRUE(WaitForTitle("i")) << Title();
        EXPECT_EQ(host_.NetGetFavicon(reinterpret_cast<const void*>(&OnFavicon)), 1);
        // The servers give every address the same page: those are the icon's bytes.
        EXPECT_EQ(WaitForEvent("favicon "), "favicon " + (ownOrigin ? server.url() + "icon.png " + page
                                                                    : iconServer.url() + "icon.png icon bytes \x89PNG"))
            << Events();
    }
}

TEST_F(PageEvents, APostCarriesItsBody) {
    PageServer server("<title>posted</title>", "");
    const std::wstring url(server.url().begin(), server.url().end());
    const char body[] = "name=Zo%C3%AB&n=1";
    host_.PostURLW(text::BufferRef((url + L"form").c_str()), text::BufferRef(body, sizeof body - 1));
    ASSERT_TRUE(WaitForTitle("posted")) << Title();
    // The page's own request comes first; the browser may ask for its icon after it.
    const std::string requests = server.Requests();
    ASSERT_EQ(requests.rfind("POST /form HTTP/1.1\r\n", 0), 0u) << requests;
    const std::size_t headEnd = requests.find("\r\n\r\n");
    ASSERT_NE(headEnd, std::string::npos) << requests;
    EXPECT_NE(requests.substr(0, headEnd).find("\r\nContent-Type: application/x-www-form-urlencoded"),
              std::string::npos)
        << requests;
    EXPECT_EQ(requests.substr(headEnd + 4, sizeof body - 1), body) << requests;
    // The next load is a plain GET again.
    Load(server.url() + "again");
    ASSERT_TRUE(WaitFor([&] { return server.Requests().find("GET /again") != std::string::npos; }));
    // A body for an address that no request goes out for (refused at once, or no server's) goes
    // nowhere: the page's own next navigation is a GET.
    for (const char* nowhere : {"htp://nowhere/", "about:blank"}) {
        const std::wstring address(nowhere, nowhere + std::strlen(nowhere));
        host_.PostURLW(text::BufferRef(address.c_str()), text::BufferRef(body, sizeof body - 1));
        ASSERT_TRUE(WaitFor([&] { return !host_.IsLoading(); })) << nowhere;
        const std::string next = std::string("after-") + (nowhere[0] == 'h' ? "refused" : "blank");
        host_.RunJSUtf8(("location.href = '" + server.url() + next + "'").c_str());
        ASSERT_TRUE(WaitFor([&] { return server.CountRequests(" /" + next + " ") == 1; })) << nowhere;
        EXPECT_EQ(server.CountRequests("GET /" + next + " "), 1) << server.Requests();
    }
}

// A document given with a base is the base's own: in standards mode, with the base's origin (a
// fetch from its server is same-origin and reads the answer), its relative addresses resolving
// against it; the server is never asked for the base itself. Without a base the browser can
// fetch, the document is still in standards mode.
TEST_F(PageEvents, ADocumentWithABaseIsTheBasesOwn) {
    PageServer server("served", "");
    const std::string base = server.url() + "app/";
    constexpr char kDocument[] =
        "<!DOCTYPE html><title>given</title><a id=link href='next.html'></a><script>"
        "fetch('data.txt').then(r => r.text(), () => 'refused').then(text => document.title ="
        " [document.compatMode, location.href, link.href, text].join(' '))</script>";
    host_.LoadHtmlWithBaseUrlUtf8(kDocument, base.c_str());
    ASSERT_TRUE(WaitForTitle("CSS1Compat")) << Title();
    EXPECT_EQ(Title(), "CSS1Compat " + base + " " + base + "next.html served");
    EXPECT_EQ(Url(), base);
    EXPECT_EQ(server.Requests().find("GET /app/ "), std::string::npos) << server.Requests();
    EXPECT_NE(server.Requests().find("GET /app/data.txt "), std::string::npos) << server.Requests();
    // A base written otherwise than the browser writes it is still the document's own.
    const std::string written = "HTTP://LocalHost:" + std::to_string(server.port()) + "/my app/";
    host_.LoadHtmlWithBaseUrlUtf8("<!DOCTYPE html><title>written</title>", written.c_str());
    ASSERT_TRUE(WaitForTitle("written")) << Title();
    EXPECT_EQ(server.CountRequests("/my%20app/ "), 0) << server.Requests();

    host_.LoadHtmlWithBaseUrlUtf8(
        "<!DOCTYPE html><script>document.title = document.compatMode + ' ' +"
        " location.protocol</script>",
        "");
    EXPECT_TRUE(WaitForTitle("CSS1Compat data:")) << Title();
}

// A document from the host beyond what an address can carry (the browser takes addresses of up to
// 2 MB, and a document goes into one escaped; laid out, text this long would keep the renderer
// busy far longer than it takes to load) loads whole, heard by the loading routine, with the
// opaque origin a document from a string has: no storage of its own.
TEST_F(PageEvents, ALargeDocumentFromTheHostLoadsWithAnOpaqueOrigin) {
    host_.OnLoadingFinish(reinterpret_cast<const void*>(&OnLoadingFinish));
    constexpr int kRepeats = 100000;  // 900,000 characters, 2.9 MB as a data URL
    std::wstring html =
        L"<!DOCTYPE html><title>-</title><script>addEventListener('load', () => { let storage = 'storage';"
        L" try { localStorage.length; } catch (e) { storage = 'no storage'; }"
        L" document.title = ['large', document.body.textContent.length, origin, storage].join(' '); })"
        L"</script><body hidden>";
    html.reserve(html.size() + kRepeats * 9);
    for (int i = 0; i < kRepeats; ++i) html += L"\u6c49\u5b57 words ";
    host_.LoadHTMLW(text::BufferRef(html.c_str()));
    EXPECT_TRUE(WaitForTitle("large ")) << Title();
    EXPECT_EQ(Title(), "large " + std::to_string(kRepeats * 9) + " null no storage");
    EXPECT_NE(WaitForEvent("finish 0 "), "") << Events();
}

// A program's first steps, as a new user takes them, in a process of its own whose browser is
// not up yet: a view, a subscription, and a load at once. The subscription hears that very load
// (the browser used to start the navigation before the page had taken the page-event script).
TEST(FreshProcess, ASubscriptionMadeBeforeTheFirstLoadHearsIt) {
    FRESH_PROCESS_ONLY();
    ClientView view;
    EXPECT_FALSE(wkeIsInitialize());
    ASSERT_TRUE(view.Bind());
    EXPECT_TRUE(wkeIsInitialize());
    view.host().OnTitleChanged(reinterpret_cast<const void*>(&OnTitle));
    view.host().LoadHTMLW(text::BufferRef(L"<title>first</title><p>hello"));
    const auto heard = [] { return std::find(g_events.begin(), g_events.end(), "title first") != g_events.end(); };
    // Until the event comes, or at most 5 s after the page shows the title.
    DWORD shownAt = 0;
    view.PumpWhile([&] {
        if (!shownAt && view.Title() == "first") shownAt = GetTickCount();
        return !heard() && !(shownAt && GetTickCount() - shownAt > 5000);
    });
    EXPECT_EQ(view.Title(), "first");
    std::string events;
    for (const std::string& line : g_events) events += line + "\n";
    EXPECT_TRUE(heard()) << events;
}

// The loss came in one start of three to eight: eight starts.
TEST(FirstLoad, ASubscriptionMadeBeforeTheFirstLoadHearsIt) {
    for (int start = 0; start < 8; ++start)
        EXPECT_TRUE(PassesInFreshProcess("ASubscriptionMadeBeforeTheFirstLoadHearsIt")) << "start " << start;
}

// A client's "load, then wait while loading", as its first steps in a process whose browser is not
// up yet: the view is loading from the call on (not the browser's empty first document, which is
// neither the page asked for nor loaded by it), and the wait ends with that page loaded.
TEST(FreshProcess, AFirstLoadIsLoadingUntilItsPageIsThere) {
    FRESH_PROCESS_ONLY();
    ClientView view;
    ASSERT_TRUE(view.Bind());
    WebViewHost& host = view.host();
    host.LoadHTMLW(text::BufferRef(L"<title>loaded</title><p>the page"));
    const auto state = [&host] {
        std::string flags;
        for (bool flag : {host.IsLoading(), host.IsLoadingSucceeded(), host.IsLoadingFailed(),
                          host.IsLoadingCompleted(), host.IsDocumentReady()})
            flags += flag ? '1' : '0';
        return flags;
    };
    EXPECT_EQ(state(), "10000");
    view.PumpWhile([&] { return host.IsLoading(); });
    EXPECT_EQ(state(), "01011");
    EXPECT_EQ(view.Title(), "loaded");
}

TEST(FirstLoad, IsLoadingUntilItsPageIsThere) {
    EXPECT_TRUE(PassesInFreshProcess("AFirstLoadIsLoadingUntilItsPageIsThere"));
}

// The engine makes a page ahead for the first view as the browser comes up; views made at once,
// before that page is ready, each still get a page of their own and show what they load.
TEST(FreshProcess, ViewsMadeAtOnceEachShowTheirPage) {
    FRESH_PROCESS_ONLY();
    ClientView views[3];
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(views[i].Bind());
        const std::wstring page = L"<title>view " + std::to_wstring(i) + L"</title>";
        views[i].host().LoadHTMLW(text::BufferRef(page.c_str()));
    }
    for (int i = 0; i < 3; ++i) {
        const std::string title = "view " + std::to_string(i);
        views[i].PumpWhile([&] { return views[i].Title() != title; });
        EXPECT_EQ(views[i].Title(), title);
    }
}

TEST(FirstLoad, ViewsMadeAtOnceEachShowTheirPage) {
    EXPECT_TRUE(PassesInFreshProcess("ViewsMadeAtOnceEachShowTheirPage"));
}

// What a page keeps lasts, in the folder the host chose for it: one process writes a value in
// local storage (of a file page) and a lasting cookie (of a web page), the next reads both. Each
// run writes a value of its own.
constexpr wchar_t kLastingFolderVariable[] = L"QUILLORA_TEST_PROFILE";
constexpr wchar_t kLastingValueVariable[] = L"QUILLORA_TEST_VALUE";

std::wstring Variable(const wchar_t* name) {
    wchar_t value[MAX_PATH] = {};
    GetEnvironmentVariableW(name, value, MAX_PATH);
    return value;
}

// In a child process: a window, a view in the chosen folder, and what the page says of a script's
// value once the page shows `title`.
class LastingPage {
public:
    LastingPage() {
        window_ = CreateWindowExW(0, L"STATIC", L"lasting", WS_POPUP | WS_VISIBLE, 100, 100, kWidth, kHeight, nullptr,
                                  nullptr, GetModuleHandleW(nullptr), nullptr);
        host_.BindWindow(window_, false);
        host_.SetLocalStorageFullPathW(text::BufferRef(Variable(kLastingFolderVariable).c_str()));
    }
    ~LastingPage() { DestroyWindow(window_); }

    // Loads the address and evaluates the script once the page's title begins with `title`.
    std::string Load(const std::wstring& address, const std::string& title, const char* script) {
        host_.LoadW(text::BufferRef(address.c_str()));
        const ScriptReaders read = BindScriptReaders();
        const DWORD start = GetTickCount();
        while (GetTickCount() - start < kPageTimeoutMs) {
            PumpMessages();
            const text::Utf16Buffer shown = host_.GetTitleW();
            if (!shown.empty() && Narrow(reinterpret_cast<const wchar_t*>(shown.data())).rfind(title, 0) == 0)
                return read.text(host_.RunJSUtf8(script));
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
        }
        return "(the page did not come)";
    }

private:
    HWND window_ = nullptr;
    WebViewHost host_;
};

TEST(FreshProcess, WritesWhatLasts) {
    FRESH_PROCESS_ONLY();
    const std::string value = Narrow(Variable(kLastingValueVariable));
    LastingPage page;
    const std::string stored = "localStorage.setItem('lasting', '" + value + "'), localStorage.getItem('lasting')";
    EXPECT_EQ(page.Load(FixturePath(), "{\"clicks\":[]", stored.c_str()), value);
    PageServer server("<title>cookie</title>", "lasting=" + value + "; Max-Age=86400; Path=/");
    const std::wstring url(server.url().begin(), server.url().end());
    EXPECT_EQ(page.Load(url, "cookie", "document.cookie"), "lasting=" + value);
}

TEST(FreshProcess, ReadsWhatLasted) {
    FRESH_PROCESS_ONLY();
    const std::string value = Narrow(Variable(kLastingValueVariable));
    LastingPage page;
    EXPECT_EQ(page.Load(FixturePath(), "{\"clicks\":[]", "localStorage.getItem('lasting')"), value);
    PageServer server("<title>no cookie set</title>", "");
    const std::wstring url(server.url().begin(), server.url().end());
    EXPECT_EQ(page.Load(url, "no cookie set", "document.cookie"), "lasting=" + value);
}

TEST(LastingProfile, StorageAndCookiesOutliveTheProcess) {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    SetEnvironmentVariableW(kLastingFolderVariable, (std::wstring(temp) + L"quillora-lasting-test").c_str());
    SetEnvironmentVariableW(kLastingValueVariable, std::to_wstring(GetTickCount()).c_str());
    EXPECT_TRUE(PassesInFreshProcess("WritesWhatLasts"));
    EXPECT_TRUE(PassesInFreshProcess("ReadsWhatLasted"));
    SetEnvironmentVariableW(kLastingFolderVariable, nullptr);
    SetEnvironmentVariableW(kLastingValueVariable, nullptr);
}

}  // namespace

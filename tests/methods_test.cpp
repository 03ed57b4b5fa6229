// The method surface of WebViewHost against the stand-in engine: what each method hands the
// engine, and what it hands back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/import_patch.h"
#include "tests/test_support.h"
#include "webview/internal.h"
#include "webview/webview_host.h"

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

namespace {

// 中文 in code page 936 and in UTF-8.
constexpr char kGbk[] = "\xD6\xD0\xCE\xC4";
// The same two characters in UTF-8, the form the log shows after a method converts kGbk. A log
// line holding kGbk's bytes means the text passed through unchanged.
constexpr char kUtf8[] = "\xE4\xB8\xAD\xE6\x96\x87";
// A frame handle of value 7, which the log writes as 7.
const auto kFrame = reinterpret_cast<wkeWebFrameHandle>(7);

// A host with a view of its own (no window), and a clean log.
class Methods : public ::testing::Test {
protected:
    // The view is made straight through wkeCreateWebView, with no window, so there are no binding
    // steps and no paint callback. Answers and log are cleared after creation, so the creation
    // call is in no test's log.
    void SetUp() override {
        webview::EnsureEngineStarted();
        host.SetViewHandle(wkeCreateWebView());
        ASSERT_NE(host.GetViewHandle(), nullptr);
        standinClearAnswers();
        standinClearLog();
    }
    // Destroys the view only when the host still holds one.
    void TearDown() override {
        standinClearAnswers();
        if (host.GetViewHandle()) wkeDestroyWebView(host.GetViewHandle());
    }
    // The view handle written as the log writes it, used to build expected entries.
    std::string V() { return Id(host.GetViewHandle()); }

    WebViewHost host;
};

// One row: a name for failure messages, a call on the host, and the single engine call it must
// make, in the short form that Expected expands.
struct Forwarding {
    const char* name;
    std::function<void(WebViewHost&)> call;
    const char* expected;  // the engine call after the view: "wkeX(V, ...)" is written "wkeX|..."
};

// Splits the pattern at its first bar and puts the view first. "wkeGC|30" with view V gives
// "wkeGC(V, 30)". "wkeSleep|" has an empty rest, so it gives "wkeSleep(V)" with no comma.
std::string Expected(const char* pattern, const std::string& view) {
    const std::string text = pattern;
    const std::size_t bar = text.find('|');
    const std::string rest = text.substr(bar + 1);
    return text.substr(0, bar) + "(" + view + (rest.empty() ? "" : ", " + rest) + ")";
}

// An empty buffer: LoadHTMLW hands the engine null for it, and PostURL hands null with length 0.
const text::ByteBuffer kNoBytes;

// Wide engine arguments appear as L"..." in UTF-8. A code page 936 argument shown with kUtf8's
// bytes was converted; one shown with kGbk's bytes, as for SetName and SetDebugConfigUtf8, was
// passed unchanged. SetDebugConfig, InsertCSSByFrame and LoadHtmlWithBaseUrl hand narrow calls the
// UTF-8 conversion. PostURLW's data appears as hex, "6162" for "ab", followed by its length 2.
const Forwarding kForwardings[] = {
    {"SetDebugConfig converts the value", [](WebViewHost& h) { h.SetDebugConfig("name", kGbk); },
     "wkeSetDebugConfig|\"name\", \"\xE4\xB8\xAD\xE6\x96\x87\""},
    {"SetDebugConfigUtf8", [](WebViewHost& h) { h.SetDebugConfigUtf8("a", kGbk); },
     "wkeSetDebugConfig|\"a\", \"\xD6\xD0\xCE\xC4\""},
    {"SetNavigationToNewWindowEnable", [](WebViewHost& h) { h.SetNavigationToNewWindowEnable(true); },
     "wkeSetNavigationToNewWindowEnable|true"},
    {"SetMouseEnabled", [](WebViewHost& h) { h.SetMouseEnabled(false); }, "wkeSetMouseEnabled|false"},
    {"SetTouchEnabled", [](WebViewHost& h) { h.SetTouchEnabled(true); }, "wkeSetTouchEnabled|true"},
    {"SetNpapiPluginsEnabled", [](WebViewHost& h) { h.SetNpapiPluginsEnabled(true); },
     "wkeSetNpapiPluginsEnabled|true"},
    {"SetHeadlessEnabled", [](WebViewHost& h) { h.SetHeadlessEnabled(true); }, "wkeSetHeadlessEnabled|true"},
    {"SetDragEnable", [](WebViewHost& h) { h.SetDragEnable(false); }, "wkeSetDragEnable|false"},
    {"SetDragDropEnable", [](WebViewHost& h) { h.SetDragDropEnable(true); }, "wkeSetDragDropEnable|true"},
    {"SetMemoryCacheEnable", [](WebViewHost& h) { h.SetMemoryCacheEnable(true); }, "wkeSetMemoryCacheEnable|true"},
    {"SetName as it is", [](WebViewHost& h) { h.SetName(kGbk); }, "wkeSetName|\"\xD6\xD0\xCE\xC4\""},
    {"SetName absent", [](WebViewHost& h) { h.SetName(nullptr); }, "wkeSetName|null"},
    {"Sleep", [](WebViewHost& h) { h.Sleep(); }, "wkeSleep|"},
    {"Wake", [](WebViewHost& h) { h.Wake(); }, "wkeWake|"},
    {"SetUserAgent", [](WebViewHost& h) { h.SetUserAgent(kGbk); }, "wkeSetUserAgentW|L\"\xE4\xB8\xAD\xE6\x96\x87\""},
    {"SetUserAgentW", [](WebViewHost& h) { h.SetUserAgentW(L"agent"); }, "wkeSetUserAgentW|L\"agent\""},
    {"LoadW", [](WebViewHost& h) { h.LoadW(L"page.html"); }, "wkeLoadW|L\"page.html\""},
    {"LoadURLW", [](WebViewHost& h) { h.LoadURLW(L"https://a.example/"); }, "wkeLoadURLW|L\"https://a.example/\""},
    {"LoadURL converts", [](WebViewHost& h) { h.LoadURL(kGbk); }, "wkeLoadURLW|L\"\xE4\xB8\xAD\xE6\x96\x87\""},
    {"LoadURL absent", [](WebViewHost& h) { h.LoadURL(nullptr); }, "wkeLoadURLW|null"},
    {"LoadHTMLW empty buffer", [](WebViewHost& h) { h.LoadHTMLW(kNoBytes); }, "wkeLoadHTMLW|null"},
    {"LoadHTML", [](WebViewHost& h) { h.LoadHTML("<b>x</b>"); }, "wkeLoadHTMLW|L\"<b>x</b>\""},
    {"LoadHtmlWithBaseUrl converts both", [](WebViewHost& h) { h.LoadHtmlWithBaseUrl(kGbk, kGbk); },
     "wkeLoadHtmlWithBaseUrl|\"\xE4\xB8\xAD\xE6\x96\x87\", \"\xE4\xB8\xAD\xE6\x96\x87\""},
    {"LoadHtmlWithBaseUrlUtf8", [](WebViewHost& h) { h.LoadHtmlWithBaseUrlUtf8(kUtf8, "b"); },
     "wkeLoadHtmlWithBaseUrl|\"\xE4\xB8\xAD\xE6\x96\x87\", \"b\""},
    {"LoadFileW", [](WebViewHost& h) { h.LoadFileW(L"C:\\a"); }, "wkeLoadFileW|L\"C:\\a\""},
    {"LoadFile", [](WebViewHost& h) { h.LoadFile(kGbk); }, "wkeLoadFileW|L\"\xE4\xB8\xAD\xE6\x96\x87\""},
    {"PostURLW", [](WebViewHost& h) { h.PostURLW(L"u", text::BufferRef("ab", 2)); }, "wkePostURLW|L\"u\", 6162, 2"},
    {"PostURL without data", [](WebViewHost& h) { h.PostURL(kGbk, kNoBytes); },
     "wkePostURLW|L\"\xE4\xB8\xAD\xE6\x96\x87\", null, 0"},
    {"StopLoading", [](WebViewHost& h) { h.StopLoading(); }, "wkeStopLoading|"},
    {"Reload", [](WebViewHost& h) { h.Reload(); }, "wkeReload|"},
    {"EditorSelectAll", [](WebViewHost& h) { h.EditorSelectAll(); }, "wkeEditorSelectAll|"},
    {"EditorUnSelect", [](WebViewHost& h) { h.EditorUnSelect(); }, "wkeEditorUnSelect|"},
    {"EditorCopy", [](WebViewHost& h) { h.EditorCopy(); }, "wkeEditorCopy|"},
    {"EditorCut", [](WebViewHost& h) { h.EditorCut(); }, "wkeEditorCut|"},
    {"EditorPaste", [](WebViewHost& h) { h.EditorPaste(); }, "wkeEditorPaste|"},
    {"EditorDelete", [](WebViewHost& h) { h.EditorDelete(); }, "wkeEditorDelete|"},
    {"EditorUndo", [](WebViewHost& h) { h.EditorUndo(); }, "wkeEditorUndo|"},
    {"EditorRedo", [](WebViewHost& h) { h.EditorRedo(); }, "wkeEditorRedo|"},
    {"SetCookie as it is", [](WebViewHost& h) { h.SetCookie("https://a.example", "k=v"); },
     "wkeSetCookie|\"https://a.example\", \"k=v\""},
    {"SetCookieEnabled", [](WebViewHost& h) { h.SetCookieEnabled(false); }, "wkeSetCookieEnabled|false"},
    {"SetCookieJarPathW", [](WebViewHost& h) { h.SetCookieJarPathW(L"jar"); }, "wkeSetCookieJarPath|L\"jar\""},
    {"SetCookieJarPath", [](WebViewHost& h) { h.SetCookieJarPath(kGbk); },
     "wkeSetCookieJarPath|L\"\xE4\xB8\xAD\xE6\x96\x87\""},
    {"SetCookieJarFullPathW", [](WebViewHost& h) { h.SetCookieJarFullPathW(L"f"); }, "wkeSetCookieJarFullPath|L\"f\""},
    {"SetCookieJarFullPath", [](WebViewHost& h) { h.SetCookieJarFullPath("c:\\j"); },
     "wkeSetCookieJarFullPath|L\"c:\\j\""},
    {"SetLocalStorageFullPathW", [](WebViewHost& h) { h.SetLocalStorageFullPathW(L"s"); },
     "wkeSetLocalStorageFullPath|L\"s\""},
    {"SetLocalStorageFullPath", [](WebViewHost& h) { h.SetLocalStorageFullPath(kGbk); },
     "wkeSetLocalStorageFullPath|L\"\xE4\xB8\xAD\xE6\x96\x87\""},
    {"SetMediaVolume", [](WebViewHost& h) { h.SetMediaVolume(0.25f); }, "wkeSetMediaVolume|0.25"},
    {"SetFocus", [](WebViewHost& h) { h.SetFocus(); }, "wkeSetFocus|"},
    {"KillFocus", [](WebViewHost& h) { h.KillFocus(); }, "wkeKillFocus|"},
    {"RunJSW", [](WebViewHost& h) { h.RunJSW(L"1+1"); }, "wkeRunJSW|L\"1+1\""},
    {"RunJS converts to UTF-16", [](WebViewHost& h) { h.RunJS(kGbk); }, "wkeRunJSW|L\"\xE4\xB8\xAD\xE6\x96\x87\""},
    {"RunJSUtf8", [](WebViewHost& h) { h.RunJSUtf8(kUtf8); }, "wkeRunJS|\"\xE4\xB8\xAD\xE6\x96\x87\""},
    {"RunJsByFrameUtf8", [](WebViewHost& h) { h.RunJsByFrameUtf8(kFrame, "x", true); },
     "wkeRunJsByFrame|7, \"x\", true"},
    {"RunJsByFrame converts, not in a closure", [](WebViewHost& h) { h.RunJsByFrame(kFrame, kGbk); },
     "wkeRunJsByFrame|7, \"\xE4\xB8\xAD\xE6\x96\x87\", false"},
    {"WebFrameGetMainWorldScriptContext", [](WebViewHost& h) { h.WebFrameGetMainWorldScriptContext(kFrame, 3); },
     "wkeWebFrameGetMainWorldScriptContext|7, 3"},
    {"SetZoomFactor", [](WebViewHost& h) { h.SetZoomFactor(1.5f); }, "wkeSetZoomFactor|1.5"},
    {"SetEditable", [](WebViewHost& h) { h.SetEditable(true); }, "wkeSetEditable|true"},
    {"SetUserKeyValue", [](WebViewHost& h) { h.SetUserKeyValue("key", 42); }, "wkeSetUserKeyValue|\"key\", 42"},
    {"SetCspCheckEnable", [](WebViewHost& h) { h.SetCspCheckEnable(false); }, "wkeSetCspCheckEnable|false"},
    {"SetViewNetInterface", [](WebViewHost& h) { h.SetViewNetInterface("eth0"); }, "wkeSetViewNetInterface|\"eth0\""},
    {"GC", [](WebViewHost& h) { h.GC(30); }, "wkeGC|30"},
    {"SetDeviceParameter with defaults", [](WebViewHost& h) { h.SetDeviceParameter("navigator.maxTouchPoints"); },
     "wkeSetDeviceParameter|\"navigator.maxTouchPoints\", null, 0, 0"},
    {"SetDeviceParameter", [](WebViewHost& h) { h.SetDeviceParameter("screen.width", "x", 1920, 2.5f); },
     "wkeSetDeviceParameter|\"screen.width\", \"x\", 1920, 2.5"},
    {"AddPluginDirectory", [](WebViewHost& h) { h.AddPluginDirectory(kGbk); },
     "wkeAddPluginDirectory|L\"\xE4\xB8\xAD\xE6\x96\x87\""},
    {"AddPluginDirectoryW", [](WebViewHost& h) { h.AddPluginDirectoryW(L"p"); }, "wkeAddPluginDirectory|L\"p\""},
    {"InsertCSSByFrame converts", [](WebViewHost& h) { h.InsertCSSByFrame(kFrame, kGbk); },
     "wkeInsertCSSByFrame|7, \"\xE4\xB8\xAD\xE6\x96\x87\""},
    {"SetResourceGc", [](WebViewHost& h) { h.SetResourceGc(5); }, "wkeSetResourceGc|5"},
    {"GetSource", [](WebViewHost& h) { h.GetSource(); }, "wkeGetSource|"},
    {"GetName", [](WebViewHost& h) { h.GetName(); }, "wkeGetName|"},
    {"IsAwake", [](WebViewHost& h) { h.IsAwake(); }, "wkeIsAwake|"},
    {"GetUserAgent", [](WebViewHost& h) { h.GetUserAgent(); }, "wkeGetUserAgent|"},
    {"GetURL", [](WebViewHost& h) { h.GetURL(); }, "wkeGetURL|"},
    {"GetURLUtf8", [](WebViewHost& h) { h.GetURLUtf8(); }, "wkeGetURL|"},
    {"IsLoading", [](WebViewHost& h) { h.IsLoading(); }, "wkeIsLoading|"},
    {"IsLoadingSucceeded", [](WebViewHost& h) { h.IsLoadingSucceeded(); }, "wkeIsLoadingSucceeded|"},
    {"IsLoadingFailed", [](WebViewHost& h) { h.IsLoadingFailed(); }, "wkeIsLoadingFailed|"},
    {"IsLoadingCompleted", [](WebViewHost& h) { h.IsLoadingCompleted(); }, "wkeIsLoadingCompleted|"},
    {"IsDocumentReady", [](WebViewHost& h) { h.IsDocumentReady(); }, "wkeIsDocumentReady|"},
    {"GetTitle", [](WebViewHost& h) { h.GetTitle(); }, "wkeGetTitleW|"},
    {"GetTitleW", [](WebViewHost& h) { h.GetTitleW(); }, "wkeGetTitleW|"},
    {"GetWidth", [](WebViewHost& h) { h.GetWidth(); }, "wkeGetWidth|"},
    {"GetHeight", [](WebViewHost& h) { h.GetHeight(); }, "wkeGetHeight|"},
    {"GetContentWidth", [](WebViewHost& h) { h.GetContentWidth(); }, "wkeGetContentWidth|"},
    {"GetContentHeight", [](WebViewHost& h) { h.GetContentHeight(); }, "wkeGetContentHeight|"},
    {"CanGoBack", [](WebViewHost& h) { h.CanGoBack(); }, "wkeCanGoBack|"},
    {"GoBack", [](WebViewHost& h) { h.GoBack(); }, "wkeGoBack|"},
    {"CanGoForward", [](WebViewHost& h) { h.CanGoForward(); }, "wkeCanGoForward|"},
    {"GoForward", [](WebViewHost& h) { h.GoForward(); }, "wkeGoForward|"},
    {"GetCookie", [](WebViewHost& h) { h.GetCookie(); }, "wkeGetCookie|"},
    {"GetCookieW", [](WebViewHost& h) { h.GetCookieW(); }, "wkeGetCookieW|"},
    {"IsCookieEnabled", [](WebViewHost& h) { h.IsCookieEnabled(); }, "wkeIsCookieEnabled|"},
    {"GetMediaVolume", [](WebViewHost& h) { h.GetMediaVolume(); }, "wkeGetMediaVolume|"},
    {"GlobalExec", [](WebViewHost& h) { h.GlobalExec(); }, "wkeGlobalExec|"},
    {"GetZoomFactor", [](WebViewHost& h) { h.GetZoomFactor(); }, "wkeGetZoomFactor|"},
    {"GetCursorInfoType", [](WebViewHost& h) { h.GetCursorInfoType(); }, "wkeGetCursorInfoType|"},
    {"GetUserKeyValue", [](WebViewHost& h) { h.GetUserKeyValue("key"); }, "wkeGetUserKeyValue|\"key\""},
    {"WebFrameGetMainFrame", [](WebViewHost& h) { h.WebFrameGetMainFrame(); }, "wkeWebFrameGetMainFrame|"},
    {"IsMainFrame", [](WebViewHost& h) { h.IsMainFrame(kFrame); }, "wkeIsMainFrame|7"},
    {"IsWebRemoteFrame", [](WebViewHost& h) { h.IsWebRemoteFrame(kFrame); }, "wkeIsWebRemoteFrame|7"},
    {"GetGlobalExecByFrame", [](WebViewHost& h) { h.GetGlobalExecByFrame(kFrame); }, "wkeGetGlobalExecByFrame|7"},
    {"GetFrameUrl", [](WebViewHost& h) { h.GetFrameUrl(kFrame); }, "wkeGetFrameUrl|7"},
    {"IsProcessingUserGesture", [](WebViewHost& h) { h.IsProcessingUserGesture(); }, "wkeIsProcessingUserGesture|"},
};

// The log is cleared before each row, so it must hold exactly that row's one call.
TEST_F(Methods, EachForwardsOneEngineCallWithItsConversions) {
    for (const Forwarding& forwarding : kForwardings) {
        standinClearLog();
        forwarding.call(host);
        EXPECT_THAT(EngineLog(), ElementsAre(Expected(forwarding.expected, V()))) << forwarding.name;
    }
}

// A host that never had a view: every row and the remaining methods make no engine call. The
// results fall back to an empty URL string, an empty title, false, zero zoom and a zero script
// value.
TEST_F(Methods, WithoutAViewNoneCallsTheEngine) {
    WebViewHost empty;
    for (const Forwarding& forwarding : kForwardings) forwarding.call(empty);
    empty.SetViewProxy(1, "proxy", 8080);
    const char* files[] = {"a"};
    empty.SetDragFiles(1, 2, 3, 4, files, 1);
    EXPECT_TRUE(empty.CapturePageBitmap().empty());
    empty.OnTitleChanged(nullptr);
    empty.ShowDevtools(nullptr, "p");
    empty.ShowDevtoolsW(nullptr, L"p");
    EXPECT_EQ(empty.NetGetFavicon(nullptr), 0);
    empty.ReleaseAllEvents();
    EXPECT_TRUE(EngineLog().empty());
    EXPECT_STREQ(empty.GetURL().get(), "");
    EXPECT_TRUE(empty.GetTitleW().empty());
    EXPECT_FALSE(empty.IsAwake());
    EXPECT_EQ(empty.GetZoomFactor(), 0.0f);
    EXPECT_EQ(empty.RunJS("1"), 0);
}

// Engine text in UTF-8 comes back converted to code page 936 for GetURL, GetCookie and GetTitle
// (from the wide title). It comes back unchanged for GetURLUtf8, GetSource and GetFrameUrl. A name
// and user agent set on the view read back with the same bytes.
TEST_F(Methods, TextResultsAreCopiedAndConverted) {
    standinSetAnswer("wkeGetURL", kUtf8);
    EXPECT_STREQ(host.GetURL().get(), kGbk);
    EXPECT_STREQ(host.GetURLUtf8().get(), kUtf8);
    standinSetAnswer("wkeGetCookie", kUtf8);
    EXPECT_STREQ(host.GetCookie().get(), kGbk);
    standinSetAnswer("wkeGetSource", "<p>");
    EXPECT_STREQ(host.GetSource().get(), "<p>");
    standinSetAnswer("wkeGetFrameUrl", "about:blank");
    EXPECT_STREQ(host.GetFrameUrl(kFrame).get(), "about:blank");
    standinSetAnswer("wkeGetTitleW", kUtf8);
    EXPECT_STREQ(host.GetTitle().get(), kGbk);
    standinSetAnswer("wkeGetCookieW", "k=v");
    const text::Utf16Buffer cookie = host.GetCookieW();
    EXPECT_EQ(std::wstring(cookie.units()), L"k=v");
    host.SetName(kGbk);
    EXPECT_STREQ(host.GetName().get(), kGbk);
    host.SetUserAgent("agent/1");
    EXPECT_STREQ(host.GetUserAgent().get(), "agent/1");
}

// "Clock" is five UTF-16 units plus a terminator: six units, or twelve bytes. size counts bytes,
// and the last two are the zero terminator.
TEST_F(Methods, FiveCharacterTitleComesBackAsTwelveBytes) {
    standinSetAnswer("wkeGetTitleW", "Clock");
    const text::Utf16Buffer title = host.GetTitleW();
    ASSERT_EQ(title.size(), 12u);
    EXPECT_EQ(title.data()[10], 0);
    EXPECT_EQ(title.data()[11], 0);
    EXPECT_EQ(std::wstring(title.units()), L"Clock");
}

// With no answers set the engine gives no text. Each narrow result is still an empty string, never
// absent, and the wide ones are empty buffers.
TEST_F(Methods, MissingTextsGiveEmptyResults) {
    for (const text::HostText& result : {host.GetURL(), host.GetURLUtf8(), host.GetCookie(), host.GetSource(),
                                         host.GetTitle(), host.GetFrameUrl(kFrame)}) {
        ASSERT_FALSE(result.absent());
        EXPECT_STREQ(result.get(), "");
    }
    EXPECT_TRUE(host.GetTitleW().empty());
    EXPECT_TRUE(host.GetCookieW().empty());
}

// The engine answers a truth value as a byte: every byte but 0 is true, and comes out as true.
TEST_F(Methods, EngineTruthBytesAreTrueWheneverNotZero) {
    // Pairs each engine function with the host method that returns its truth byte.
    const struct {
        const char* function;
        std::function<bool(WebViewHost&)> method;
    } methods[] = {
        {"wkeIsLoading", [](WebViewHost& h) { return h.IsLoading(); }},
        {"wkeIsDocumentReady", [](WebViewHost& h) { return h.IsDocumentReady(); }},
        {"wkeCanGoBack", [](WebViewHost& h) { return h.CanGoBack(); }},
        {"wkeGoForward", [](WebViewHost& h) { return h.GoForward(); }},
        {"wkeIsMainFrame", [](WebViewHost& h) { return h.IsMainFrame(kFrame); }},
        {"wkeIsProcessingUserGesture", [](WebViewHost& h) { return h.IsProcessingUserGesture(); }},
    };
    for (const auto& m : methods) {
        // Only "0" may give false; for 2, 128 and 255 the result must still be stored as the byte
        // 1.
        for (const char* byte : {"0", "1", "2", "128", "255"}) {
            standinSetAnswer(m.function, byte);
            const bool result = m.method(host);
            // Reads the byte the bool occupies. A result that kept the engine's byte, say 128,
            // fails here even though it would test true.
            const unsigned char stored = *reinterpret_cast<const unsigned char*>(&result);
            EXPECT_EQ(stored, byte[0] == '0' ? 0 : 1) << m.function << " answering " << byte;
        }
    }
}

// Non-text results come back as the engine answers them: the full 64 bits of a script value, a
// negative value, frame and exec-state handles, and values a setter stored. IsDocumentReady with
// no answer is false, and IsAwake turns false after Sleep.
TEST_F(Methods, OtherResultsPassUnchanged) {
    standinSetAnswer("wkeIsLoading", "1");
    EXPECT_TRUE(host.IsLoading());
    EXPECT_FALSE(host.IsDocumentReady());
    EXPECT_TRUE(host.IsAwake());
    host.Sleep();
    EXPECT_FALSE(host.IsAwake());
    standinSetAnswer("wkeGetCursorInfoType", "5");
    EXPECT_EQ(host.GetCursorInfoType(), 5);
    host.SetZoomFactor(1.25f);
    EXPECT_EQ(host.GetZoomFactor(), 1.25f);
    host.SetMediaVolume(0.5f);
    EXPECT_EQ(host.GetMediaVolume(), 0.5f);
    standinSetAnswer("wkeRunJS", "0x123456789ABCDEF0");
    EXPECT_EQ(host.RunJSUtf8("x"), static_cast<wkeJsValue>(0x123456789ABCDEF0ull));
    standinSetAnswer("wkeRunJSW", "-2");
    EXPECT_EQ(host.RunJS("x"), -2);
    standinSetAnswer("wkeWebFrameGetMainFrame", "77");
    EXPECT_EQ(host.WebFrameGetMainFrame(), reinterpret_cast<wkeWebFrameHandle>(77));
    standinSetAnswer("wkeGetGlobalExecByFrame", "88");
    EXPECT_EQ(host.GetGlobalExecByFrame(kFrame), reinterpret_cast<wkeExecState>(88));
    host.SetUserKeyValue("key", -5);
    EXPECT_EQ(host.GetUserKeyValue("key"), -5);
}

// Reads two hex digits per byte, so "6162" gives {0x61, 0x62}. An odd digit at the end is ignored,
// because i + 1 must stay inside the text.
std::vector<std::uint8_t> BytesOfHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return bytes;
}

// The proxy record as the engine received it.
std::vector<std::uint8_t> ProxyRecord() {
    // Any count other than one gives an empty record, which the callers' size assertions reject.
    const std::vector<std::string> calls = EngineCalls("wkeSetViewProxy");
    if (calls.size() != 1) return {};
    const std::string& call = calls[0];
    // The record is the hex after the first ", " (the one after the view), up to but not including
    // the closing parenthesis.
    const std::size_t start = call.find(", ") + 2;
    return BytesOfHex(call.substr(start, call.size() - start - 1));
}

// A little-endian 32-bit value at the offset; {54, 0, 0, 0} reads 54. The top byte is widened to
// unsigned 32 bits before its 24-bit shift, so the result never passes through a negative int.
std::uint32_t Dword(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return bytes[at] | (bytes[at + 1] << 8) | (bytes[at + 2] << 16) | (static_cast<std::uint32_t>(bytes[at + 3]) << 24);
}

// True when every byte in the half-open range from..to is zero.
bool AllZero(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (bytes[i] != 0) return false;
    return true;
}

// The 208-byte record holds the type at 0, the host name at 4 with its terminator at 103, the
// 16-bit port at 104, then user and password. The 150 bytes of UTF-8 are cut to 99, which is 33
// whole characters. 70000 kept to 16 bits is 70000 - 65536 = 4464.
TEST_F(Methods, ProxyRecordCutsTheHostNameAt99BytesAndThePortTo16Bits) {
    std::string host150;  // 50 characters of three UTF-8 bytes each
    for (int i = 0; i < 25; ++i) host150 += kGbk;
    host.SetViewProxy(2, host150.c_str(), 70000);
    const std::vector<std::uint8_t> record = ProxyRecord();
    ASSERT_EQ(record.size(), 208u);
    EXPECT_EQ(Dword(record, 0), 2u);
    std::string utf8;
    for (int i = 0; i < 25; ++i) utf8 += kUtf8;
    EXPECT_EQ(std::string(record.begin() + 4, record.begin() + 103), utf8.substr(0, 99));
    EXPECT_EQ(record[103], 0);
    EXPECT_EQ(record[104] | (record[105] << 8), 4464);
    EXPECT_TRUE(AllZero(record, 106, 208));
}

// The user, kGbk converted to its six UTF-8 bytes, starts at 106, and the password starts 50 bytes
// later at 156. Sixty p's are cut to 49, with the terminator at 205, and the record's last two
// bytes stay zero.
TEST_F(Methods, ProxyRecordHoldsUserAndPasswordInUtf8CutAt49Bytes) {
    const std::string longPassword(60, 'p');
    host.SetViewProxy(1, "proxy.example", 8080, kGbk, longPassword.c_str());
    const std::vector<std::uint8_t> record = ProxyRecord();
    ASSERT_EQ(record.size(), 208u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[4])), "proxy.example");
    EXPECT_EQ(record[104] | (record[105] << 8), 8080);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[106])), kUtf8);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&record[156])), std::string(49, 'p'));
    EXPECT_EQ(record[205], 0);
    EXPECT_TRUE(AllZero(record, 206, 208));
}

// Each name is converted to UTF-16 and made an engine string whose length counts bytes: "C:\a.txt"
// is 8 units, 16 bytes, and the second name is 5 units, 10 bytes. The string array is written as
// pointer values, so only the start and end of the last entry are compared.
TEST_F(Methods, DragFilesBecomeEngineStringsWithTheirLengthInBytes) {
    const char* files[] = {"C:\\a.txt", "\xD6\xD0.txt"};
    host.SetDragFiles(10, 20, 110, 220, files, 2);
    const std::vector<std::string> log = EngineLog();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "wkeCreateStringW(L\"C:\\a.txt\", 16)");
    EXPECT_EQ(log[1], "wkeCreateStringW(L\"\xE4\xB8\xAD.txt\", 10)");
    EXPECT_EQ(log[2].rfind("wkeSetDragFiles(" + V() + ", {10, 20}, {110, 220}, [", 0), 0u) << log[2];
    EXPECT_EQ(log[2].substr(log[2].size() - 5), "], 2)");
}

// With content 300 by 200, the bitmap is a 54-byte header plus 300 × 200 × 4 = 240000 bytes of
// pixels, 240054 in all. The height is stored as -200. Every pixel holds the paint answer, checked
// at the first pixel (54) and the last (240050).
TEST_F(Methods, PageBitmapIsABmpOfTheContentWithTheViewRestored) {
    wkeResize(host.GetViewHandle(), 320, 240);
    standinSetAnswer("wkeGetContentWidth", "300");
    standinSetAnswer("wkeGetContentHeight", "200");
    standinSetAnswer("wkePaint", "0x11223344");
    standinClearLog();
    const text::ByteBuffer bitmap = host.CapturePageBitmap();

    ASSERT_EQ(bitmap.size(), 240054u);
    const std::vector<std::uint8_t> bytes(bitmap.data(), bitmap.data() + bitmap.size());
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[1], 'M');
    EXPECT_EQ(Dword(bytes, 2), 240054u);
    EXPECT_EQ(Dword(bytes, 6), 0u);
    EXPECT_EQ(Dword(bytes, 10), 54u);
    EXPECT_EQ(Dword(bytes, 14), 40u);
    EXPECT_EQ(Dword(bytes, 18), 300u);
    EXPECT_EQ(static_cast<std::int32_t>(Dword(bytes, 22)), -200);
    EXPECT_EQ(bytes[26] | (bytes[27] << 8), 1);
    EXPECT_EQ(bytes[28] | (bytes[29] << 8), 32);
    EXPECT_EQ(Dword(bytes, 30), 0u);
    EXPECT_EQ(Dword(bytes, 34), 240000u);
    EXPECT_EQ(Dword(bytes, 38), 3780u);
    EXPECT_EQ(Dword(bytes, 42), 3780u);
    EXPECT_EQ(Dword(bytes, 46), 0u);
    EXPECT_EQ(Dword(bytes, 50), 0u);
    EXPECT_EQ(Dword(bytes, 54), 0x11223344u);
    EXPECT_EQ(Dword(bytes, 240050), 0x11223344u);

    const std::string v = V();
    const std::vector<std::string> log = EngineLog();
    // Nine calls: overflow hidden first, the view sized to the content for painting, then resized
    // back to 320 by 240, and overflow made visible last. The four calls between the first and the
    // resize are not checked.
    ASSERT_EQ(log.size(), 9u);
    EXPECT_EQ(log[0], "wkeRunJS(" + v + ", \"document.body.style.overflow='hidden'\")");
    EXPECT_EQ(log[5], "wkeResize(" + v + ", 300, 200)");
    EXPECT_EQ(log[6].rfind("wkePaint(" + v + ", ", 0), 0u);
    EXPECT_EQ(log[6].substr(log[6].size() - 4), ", 0)");
    EXPECT_EQ(log[7], "wkeResize(" + v + ", 320, 240)");
    EXPECT_EQ(log[8], "wkeRunJS(" + v + ", \"document.body.style.overflow='visible'\")");
    EXPECT_EQ(host.GetWidth(), 320);
    EXPECT_EQ(host.GetHeight(), 240);
}

// Three sizes each give an empty bitmap without any resize: zero width, negative height, and 40000
// by 40000, whose 40000 × 40000 × 4 = 6,400,000,000 bytes exceed the header's 32-bit size field.
// The overflow is still made visible at the end.
TEST_F(Methods, PageBitmapOfUnusableSizesIsEmptyAndLeavesTheViewAlone) {
    wkeResize(host.GetViewHandle(), 320, 240);
    for (const auto& [width, height] :
         std::vector<std::pair<const char*, const char*>>{{"0", "200"}, {"300", "-1"}, {"40000", "40000"}}) {
        standinSetAnswer("wkeGetContentWidth", width);
        standinSetAnswer("wkeGetContentHeight", height);
        standinClearLog();
        EXPECT_TRUE(host.CapturePageBitmap().empty()) << width << " x " << height;
        EXPECT_TRUE(EngineCalls("wkeResize").empty());
        EXPECT_EQ(EngineLog().back(), "wkeRunJS(" + V() + ", \"document.body.style.overflow='visible'\")");
    }
}

// Routines of every argument count that page events use: they record what they receive.
std::vector<std::uintptr_t> g_received;

// A routine for a given number of word arguments that records them in order. It returns 0x0BADF00D
// in the upper 32 bits and its argument count in the lower ones, so the caller can tell that the
// whole 64-bit result came back from the right routine.
template <typename... Words>
std::int64_t __stdcall Recording(Words... words) {
    g_received = {static_cast<std::uintptr_t>(words)...};
    return (static_cast<std::int64_t>(0x0BADF00D) << 32) | sizeof...(Words);
}

using W = std::uintptr_t;
// Address of the recording routine taking the given number of words, from 2 to 7; any other count
// gives null.
const void* RoutineOf(int arguments) {
    switch (arguments) {
        case 2: return reinterpret_cast<const void*>(&Recording<W, W>);
        case 3: return reinterpret_cast<const void*>(&Recording<W, W, W>);
        case 4: return reinterpret_cast<const void*>(&Recording<W, W, W, W>);
        case 5: return reinterpret_cast<const void*>(&Recording<W, W, W, W, W>);
        case 6: return reinterpret_cast<const void*>(&Recording<W, W, W, W, W, W>);
        case 7: return reinterpret_cast<const void*>(&Recording<W, W, W, W, W, W, W>);
    }
    return nullptr;
}

// One page event: the host method, the user key holding its thunk, the engine function its
// subscription shows under, and the routine's argument count, view and user value included.
struct PageEventCase {
    const char* method;
    const char* key;
    const char* engineFunction;  // the stand-in's name of the event
    int arguments;
    std::function<void(WebViewHost&, const void*, void*)> subscribe;
};

// ShowDevtools and ShowDevtoolsW share the key "kxOnShowDevtools". The counts match the routines
// each event's thunk will call.
const PageEventCase kPageEventCases[] = {
    {"OnTitleChanged", "kxOnTitleChange", "wkeOnTitleChanged", 3,
     [](WebViewHost& h, const void* r, void* u) { h.OnTitleChanged(r, u); }},
    {"OnURLChanged", "kxOnUrlChange", "wkeOnURLChanged", 3,
     [](WebViewHost& h, const void* r, void* u) { h.OnURLChanged(r, u); }},
    {"OnURLChanged2", "kxOnUrlChange2", "wkeOnURLChanged2", 4,
     [](WebViewHost& h, const void* r, void* u) { h.OnURLChanged2(r, u); }},
    {"OnAlertBox", "kxOnAlertBox", "wkeOnAlertBox", 3,
     [](WebViewHost& h, const void* r, void* u) { h.OnAlertBox(r, u); }},
    {"OnConfirmBox", "kxOnConfirmBox", "wkeOnConfirmBox", 3,
     [](WebViewHost& h, const void* r, void* u) { h.OnConfirmBox(r, u); }},
    {"OnPromptBox", "kxOnPromptBox", "wkeOnPromptBox", 5,
     [](WebViewHost& h, const void* r, void* u) { h.OnPromptBox(r, u); }},
    {"OnNavigation", "kxOnNavigation", "wkeOnNavigation", 4,
     [](WebViewHost& h, const void* r, void* u) { h.OnNavigation(r, u); }},
    {"OnCreateView", "kxOnCreateView", "wkeOnCreateView", 5,
     [](WebViewHost& h, const void* r, void* u) { h.OnCreateView(r, u); }},
    {"OnDocumentReady", "kxOnDocumentReady", "wkeOnDocumentReady", 2,
     [](WebViewHost& h, const void* r, void* u) { h.OnDocumentReady(r, u); }},
    {"OnDocumentReady2", "kxOnDocumentReady2", "wkeOnDocumentReady2", 3,
     [](WebViewHost& h, const void* r, void* u) { h.OnDocumentReady2(r, u); }},
    {"OnLoadingFinish", "kxOnLoadingFinish", "wkeOnLoadingFinish", 5,
     [](WebViewHost& h, const void* r, void* u) { h.OnLoadingFinish(r, u); }},
    {"OnDownload", "kxOnDownload", "wkeOnDownload", 3,
     [](WebViewHost& h, const void* r, void* u) { h.OnDownload(r, u); }},
    {"OnConsole", "kxOnConsole", "wkeOnConsole", 7, [](WebViewHost& h, const void* r, void* u) { h.OnConsole(r, u); }},
    {"OnLoadUrlBegin", "kxOnLoadUrlBegin", "wkeOnLoadUrlBegin", 4,
     [](WebViewHost& h, const void* r, void* u) { h.OnLoadUrlBegin(r, u); }},
    {"OnLoadUrlEnd", "kxOnLoadUrlEnd", "wkeOnLoadUrlEnd", 6,
     [](WebViewHost& h, const void* r, void* u) { h.OnLoadUrlEnd(r, u); }},
    {"OnDidCreateScriptContext", "kxOnDidCreateScriptContext", "wkeOnDidCreateScriptContext", 6,
     [](WebViewHost& h, const void* r, void* u) { h.OnDidCreateScriptContext(r, u); }},
    {"OnWillReleaseScriptContext", "kxOnWillReleaseScriptContext", "wkeOnWillReleaseScriptContext", 5,
     [](WebViewHost& h, const void* r, void* u) { h.OnWillReleaseScriptContext(r, u); }},
    {"NetOnResponse", "kxOnResponse", "wkeNetOnResponse", 4,
     [](WebViewHost& h, const void* r, void* u) { h.NetOnResponse(r, u); }},
    {"OnMouseOverUrlChanged", "kxOnMouseOverUrlChanged", "wkeOnMouseOverUrlChanged", 3,
     [](WebViewHost& h, const void* r, void* u) { h.OnMouseOverUrlChanged(r, u); }},
    {"OnWillMediaLoad", "kxOnWillMediaLoad", "wkeOnWillMediaLoad", 4,
     [](WebViewHost& h, const void* r, void* u) { h.OnWillMediaLoad(r, u); }},
    {"ShowDevtoolsW", "kxOnShowDevtools", "wkeShowDevtools", 2,
     [](WebViewHost& h, const void* r, void* u) { h.ShowDevtoolsW(r, L"C:\\tools", u); }},
    {"ShowDevtools", "kxOnShowDevtools", "wkeShowDevtools", 2,
     [](WebViewHost& h, const void* r, void* u) { h.ShowDevtools(r, "C:\\\xD6\xD0", u); }},
    {"NetGetFavicon", "kxOnNetGetFavicon", "wkeNetGetFavicon", 4,
     [](WebViewHost& h, const void* r, void* u) { h.NetGetFavicon(r, u); }},
};

// For each event, the thunk stored under the key must be what the engine subscribed, with the user
// value 0x1234. Firing it must give the routine the view, the user value and the extra words in
// order, and hand back its 64-bit result.
TEST_F(Methods, EachPageEventSubscribesAThunkThatHandsTheRoutineTheEnginesArguments) {
    for (const PageEventCase& event : kPageEventCases) {
        standinClearLog();
        void* user = reinterpret_cast<void*>(0x1234);
        event.subscribe(host, RoutineOf(event.arguments), user);
        const auto thunk = static_cast<wkeCallback>(wkeGetUserKeyValue(host.GetViewHandle(), event.key));
        ASSERT_NE(thunk, nullptr) << event.method;
        void* param = nullptr;
        EXPECT_EQ(standinSubscription(host.GetViewHandle(), event.engineFunction, &param), thunk) << event.method;
        EXPECT_EQ(param, user) << event.method;

        // The engine supplies the view and user value itself, so only arguments - 2 words are
        // passed, made by FullWord from 100, 101 and so on.
        std::vector<std::uintptr_t> extra;
        for (int i = 0; i < event.arguments - 2; ++i) extra.push_back(FullWord(100 + static_cast<std::uint32_t>(i)));
        g_received.clear();
        const std::int64_t result =
            standinFire(host.GetViewHandle(), event.engineFunction, extra.data(), static_cast<int>(extra.size()));
        std::vector<std::uintptr_t> expected = {reinterpret_cast<std::uintptr_t>(host.GetViewHandle()), 0x1234};
        expected.insert(expected.end(), extra.begin(), extra.end());
        EXPECT_EQ(g_received, expected) << event.method;
        EXPECT_EQ(result, (static_cast<std::int64_t>(0x0BADF00D) << 32) | event.arguments) << event.method;
    }
}

// Subscribing looks up the old thunk, stores the new one under the key, and subscribes it with the
// default user value 0. The fourth entry is the lookup made by the line below the call.
TEST_F(Methods, SubscribingTellsTheEngineTheThunkAndTheUserValue) {
    host.OnTitleChanged(RoutineOf(3));
    const std::string thunk = Id(wkeGetUserKeyValue(host.GetViewHandle(), "kxOnTitleChange"));
    EXPECT_THAT(EngineLog(), ElementsAre("wkeGetUserKeyValue(" + V() + ", \"kxOnTitleChange\")",
                                         "wkeSetUserKeyValue(" + V() + ", \"kxOnTitleChange\", " + thunk + ")",
                                         "wkeOnTitleChanged(" + V() + ", " + thunk + ", 0)",
                                         "wkeGetUserKeyValue(" + V() + ", \"kxOnTitleChange\")"));
    standinClearLog();
    // The devtools path is converted to UTF-16, and the thunk and the user value 9 follow it in
    // the call.
    host.ShowDevtools(RoutineOf(2), "C:\\\xD6\xD0", reinterpret_cast<void*>(9));
    const std::string devtools = Id(wkeGetUserKeyValue(host.GetViewHandle(), "kxOnShowDevtools"));
    EXPECT_EQ(EngineCalls("wkeShowDevtools"),
              std::vector<std::string>{"wkeShowDevtools(" + V() + ", L\"C:\\\xE4\xB8\xAD\", " + devtools + ", 9)"});
    // NetGetFavicon returns what the engine answers.
    standinSetAnswer("wkeNetGetFavicon", "3");
    EXPECT_EQ(host.NetGetFavicon(RoutineOf(4)), 3);
}

// True when the memory at the address is reported free, as it is after a thunk's allocation is
// returned to the system.
bool IsReleased(const void* block) {
    MEMORY_BASIC_INFORMATION memory{};
    return VirtualQuery(block, &memory, sizeof memory) != 0 && memory.State == MEM_FREE;
}

// A replaced thunk is released; its address may already serve the new one.
bool IsReplaced(const void* previous, const void* current) { return previous == current || IsReleased(previous); }

// A routine of its own, so that a test can tell which of two subscriptions the engine calls.
constexpr std::int64_t kOtherResult = 0x0E7E;
// Returns a fixed value whatever its arguments, so a result of kOtherResult shows the engine
// called this routine and not Recording.
template <typename... Words>
std::int64_t __stdcall Other(Words...) {
    return kOtherResult;
}

// The first thunk is freed, or its address is reused by the second, and the second stays
// allocated. Firing the console event with its five extra words then reaches Other.
TEST_F(Methods, ASecondSubscriptionFreesTheFirstThunkAndTheEngineCallsTheSecondRoutine) {
    host.OnConsole(RoutineOf(7));
    void* first = wkeGetUserKeyValue(host.GetViewHandle(), "kxOnConsole");
    host.OnConsole(reinterpret_cast<const void*>(&Other<W, W, W, W, W, W, W>));
    void* second = wkeGetUserKeyValue(host.GetViewHandle(), "kxOnConsole");
    EXPECT_TRUE(IsReplaced(first, second));
    EXPECT_FALSE(IsReleased(second));
    const std::uintptr_t consoleExtra[] = {1, 2, 3, 4, 5};
    EXPECT_EQ(standinFire(host.GetViewHandle(), "wkeOnConsole", consoleExtra, 5), kOtherResult);

    // One key serves both devtools methods.
    host.ShowDevtoolsW(RoutineOf(2), L"a");
    void* wide = wkeGetUserKeyValue(host.GetViewHandle(), "kxOnShowDevtools");
    // ShowDevtools replaces the thunk that ShowDevtoolsW stored, since both use one key, and
    // firing then reaches Other.
    host.ShowDevtools(reinterpret_cast<const void*>(&Other<W, W>), "b");
    EXPECT_TRUE(IsReplaced(wide, wkeGetUserKeyValue(host.GetViewHandle(), "kxOnShowDevtools")));
    EXPECT_EQ(standinFire(host.GetViewHandle(), "wkeShowDevtools", nullptr, 0), kOtherResult);
    // Frees the remaining thunks before TearDown destroys the view.
    host.ReleaseAllEvents();
}

// Takes VirtualAlloc's place and refuses every request, so no thunk can be made.
LPVOID WINAPI RefuseAllocation(LPVOID, SIZE_T, DWORD, DWORD) { return nullptr; }

// When the new thunk cannot be made, or the routine is null (a thunk would call address 0), the
// old one is freed all the same, and every event, the devtools and the favicon among them, tells
// the engine to drop its callback.
TEST_F(Methods, WithoutANewThunkTheEngineKeepsNoCallback) {
    // The first pass refuses the allocation; the second passes a null routine.
    for (const bool nullRoutine : {false, true}) {
        for (const PageEventCase& event : kPageEventCases) {
            // A working subscription first, so there is an old thunk to free.
            event.subscribe(host, RoutineOf(event.arguments), reinterpret_cast<void*>(5));
            void* previous = wkeGetUserKeyValue(host.GetViewHandle(), event.key);
            ASSERT_NE(previous, nullptr) << event.method;
            if (nullRoutine) {
                event.subscribe(host, nullptr, reinterpret_cast<void*>(6));
            } else {
                // The patch lives only for this branch, so the next event's first subscription can
                // allocate again.
                ImportPatch refuse("kernel32.dll", "VirtualAlloc", reinterpret_cast<const void*>(RefuseAllocation));
                ASSERT_TRUE(refuse.active());
                event.subscribe(host, RoutineOf(event.arguments), reinterpret_cast<void*>(6));
            }
            // Preset to nonzero, so the check below sees that the user value was overwritten with
            // null.
            void* param = reinterpret_cast<void*>(1);
            EXPECT_EQ(standinSubscription(host.GetViewHandle(), event.engineFunction, &param), nullptr)
                << event.method << (nullRoutine ? " null routine" : "");
            EXPECT_EQ(param, nullptr) << event.method;
            EXPECT_EQ(wkeGetUserKeyValue(host.GetViewHandle(), event.key), nullptr) << event.method;
            EXPECT_TRUE(IsReleased(previous)) << event.method;
        }
    }
}

// With no subscriptions, releasing reads each key and does nothing more. The 22 distinct event
// keys (ShowDevtools shares one) plus "kxOnPaintUpdate" make 23, all starting with "kxOn".
TEST_F(Methods, ReleasingWithoutSubscriptionsOnlyLooksTheKeysUp) {
    host.ReleaseAllEvents();
    const std::vector<std::string> log = EngineLog();
    ASSERT_EQ(log.size(), 23u);
    for (const std::string& entry : log)
        EXPECT_EQ(entry.rfind("wkeGetUserKeyValue(" + V() + ", \"kxOn", 0), 0u) << entry;
}

// Subscribes every event, then checks the release order. For each key: a lookup, an engine call
// with null callback and user value (none for devtools and favicon), then the key set to 0.
TEST_F(Methods, ReleasingEndsEverySubscriptionInItsOrder) {
    for (const PageEventCase& event : kPageEventCases) event.subscribe(host, RoutineOf(event.arguments), nullptr);
    std::vector<void*> thunks;
    for (const PageEventCase& event : kPageEventCases)
        thunks.push_back(wkeGetUserKeyValue(host.GetViewHandle(), event.key));
    standinClearLog();
    host.ReleaseAllEvents();

    const std::string v = V();
    std::vector<std::string> expected;
    for (const PageEventCase& event : kPageEventCases) {
        if (std::string(event.method) == "ShowDevtools") continue;  // shares the key of ShowDevtoolsW
        if (std::string(event.key) == "kxOnResponse") {
            expected.push_back("wkeGetUserKeyValue(" + v + ", \"kxOnPaintUpdate\")");
        }
        expected.push_back("wkeGetUserKeyValue(" + v + ", \"" + event.key + "\")");
        if (event.engineFunction != std::string("wkeShowDevtools") &&
            event.engineFunction != std::string("wkeNetGetFavicon"))
            expected.push_back(std::string(event.engineFunction) + "(" + v + ", 0, 0)");
        expected.push_back("wkeSetUserKeyValue(" + v + ", \"" + event.key + "\", 0)");
    }
    // The paint key comes after "kxOnLoadUrlEnd" and before "kxOnDidCreateScriptContext".
    std::vector<std::string> ordered;
    // Takes the paint key's lookup from wherever it was added and places it after "kxOnLoadUrlEnd"
    // is cleared. This host never bound a window, so only the lookup appears.
    for (const std::string& entry : expected) {
        if (entry == "wkeGetUserKeyValue(" + v + ", \"kxOnPaintUpdate\")") continue;
        ordered.push_back(entry);
        if (entry == "wkeSetUserKeyValue(" + v + ", \"kxOnLoadUrlEnd\", 0)")
            ordered.push_back("wkeGetUserKeyValue(" + v + ", \"kxOnPaintUpdate\")");
    }
    EXPECT_THAT(EngineLog(), ElementsAreArray(ordered));
    for (std::size_t i = 0; i < thunks.size(); ++i) {
        // ShowDevtoolsW's thunk was already replaced during subscription, and its address may now
        // hold the current one, so it is skipped.
        if (std::string(kPageEventCases[i].method) == "ShowDevtoolsW") continue;  // replaced by ShowDevtools
        EXPECT_TRUE(IsReleased(thunks[i])) << kPageEventCases[i].method;
    }
}

}  // namespace

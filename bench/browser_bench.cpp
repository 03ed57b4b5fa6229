// Benchmarks of the browser engine, run beside its node.dll with the machine's browser: the time
// from a change in the page to its frame, frames per second of a full-window animation, the
// engine's own work per frame against a bare WIC decode of the same PNG, the host's wake-ups with
// a static page, and the program's memory. Each figure is printed with what it is measured
// against, side by side in one run.
#include <windows.h>
#include <objbase.h>
#include <psapi.h>
#include <wincodec.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/handles.h"
#include "engines/browser/browser_process.h"
#include "engines/browser/connection.h"
#include "engines/browser/frame_decoder.h"
#include "engines/common/utf.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1115;
constexpr int kHeight = 721;
constexpr DWORD kLoadTimeoutMs = 60000;

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Spread {
    double median = 0;
    double low = 0;
    double high = 0;
};

Spread SpreadOf(std::vector<double> values) {
    if (values.empty()) return {};
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

// What the view's paint routine has seen.
struct Frames {
    int count = 0;
    Clock::time_point last;
    std::uint32_t corner = 0;  // the pixel at (10, 10) of the latest frame
};
Frames g_frames;

void WKE_CALL OnPaint(wkeWebView, void*, HDC dc, int, int, int, int) {
    ++g_frames.count;
    g_frames.last = Clock::now();
    g_frames.corner = GetPixel(dc, 10, 10);
}

void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

// Pumps messages until `done` or the time runs out.
template <typename Done>
bool PumpUntil(Done done, DWORD timeoutMs) {
    const DWORD start = GetTickCount();
    while (!done()) {
        if (GetTickCount() - start > timeoutMs) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        Pump();
    }
    return true;
}

bool Load(wkeWebView view, const wchar_t* html) {
    const int before = g_frames.count;
    wkeLoadHTMLW(view, html);
    return PumpUntil([&] { return g_frames.count > before; }, kLoadTimeoutMs);
}

// A page whose colour flips on every key press: the change the latency is measured by.
constexpr wchar_t kFlipPage[] =
    L"<body style='margin:0;background:rgb(255,0,0)'><script>let red=true;"
    L"addEventListener('keydown',()=>{red=!red;document.body.style.background=red?'rgb(255,0,0)':'rgb(0,0,255)'});"
    L"</script></body>";
constexpr COLORREF kFlipPageRed = RGB(255, 0, 0);
constexpr wchar_t kAnimationPage[] =
    L"<style>body{margin:0}div{width:1115px;height:721px;animation:a 1s linear infinite}"
    L"@keyframes a{from{background:rgb(0,0,0)}to{background:rgb(255,255,255)}}</style><div></div>";
constexpr wchar_t kStaticPage[] = L"<body style='background:rgb(20,120,60)'>still</body>";

// The clock page beside the program (html\index.html one directory up), as the browser found
// opens it: a program of the host system under Wine by its host path.
std::string ClockPageAddress(const browser::BrowserSearch& browser) {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring page(path, length);
    page = page.substr(0, page.find_last_of(L'\\'));
    page = page.substr(0, page.find_last_of(L'\\')) + L"\\html\\index.html";
    if (browser.hostProgram) return "file://" + browser::HostPathOf(page);
    std::string address = "file:///" + engines::Utf16ToUtf8(page);
    std::replace(address.begin(), address.end(), '\\', '/');
    return address;
}

Spread ChangeToFrame(wkeWebView view) {
    std::vector<double> rounds;
    for (int round = 0; round < 21; ++round) {
        const COLORREF before = g_frames.corner;
        const auto start = Clock::now();
        wkeFireKeyDownEvent(view, VK_SPACE, 0, false);
        wkeFireKeyUpEvent(view, VK_SPACE, 0, false);
        if (!PumpUntil([&] { return g_frames.corner != before; }, 5000)) continue;
        if (round > 0) rounds.push_back(Seconds(g_frames.last - start));  // the first warms up
    }
    return SpreadOf(rounds);
}

double AnimationFps(double seconds) {
    PumpUntil([] { return false; }, 1000);  // settle
    const int before = g_frames.count;
    const auto start = Clock::now();
    PumpUntil([] { return false; }, static_cast<DWORD>(seconds * 1000));
    return (g_frames.count - before) / Seconds(Clock::now() - start);
}

// The messages this thread is woken for while the page does not change.
double WakeUpsPerSecond(double seconds) {
    PumpUntil([] { return false; }, 2000);  // settle
    int wakeUps = 0;
    const DWORD start = GetTickCount();
    const DWORD length = static_cast<DWORD>(seconds * 1000);
    while (GetTickCount() - start < length) {
        const DWORD left = length - (GetTickCount() - start);
        if (MsgWaitForMultipleObjects(0, nullptr, FALSE, left, QS_ALLINPUT) == WAIT_OBJECT_0) {
            ++wakeUps;
            Pump();
        }
    }
    return wakeUps / seconds;
}

// A PNG inside a screencast frame's message as the browser sends it in the binary form.
std::vector<std::uint8_t> CborFrameMessage(const std::vector<BYTE>& png) {
    const browser::Json message = {
        {"method", "Page.screencastFrame"},
        {"sessionId", "S"},
        {"params", {{"data", browser::Json::binary({png.begin(), png.end()})}, {"sessionId", 1}}}};
    const std::string encoded = browser::EncodeCbor(message);
    return {encoded.begin(), encoded.end()};
}

// One frame of the clock as the browser sends it: its message and the PNG inside.
struct ClockFrame {
    std::vector<std::uint8_t> message;
    std::vector<BYTE> png;
};

// Two frames of the clock page a second apart, as the machine's browser sends them to the engine:
// from a browser of the bench's own over the same private link, the page transparent at the
// program's size, its screencast's messages in the binary form.
bool CaptureClockFrames(ClockFrame (&frames)[2]) {
    constexpr auto kSettle = std::chrono::seconds(2);  // the page's first drawing is past
    const browser::BrowserSearch found = browser::FindBrowser();
    browser::BrowserProcess process;
    std::unique_ptr<browser::Stream> stream =
        process.Start(found, browser::Wire::Cbor, L"", browser::SystemPixelRatio());
    if (!stream) return false;
    browser::Transport transport(std::move(stream), browser::Wire::Cbor);
    browser::Connection connection;
    std::mutex lock;
    std::condition_variable changed;
    bool opened = false;
    int captured = 0;
    Clock::time_point settled = Clock::time_point::max();
    std::thread reader([&] {
        connection.Run(
            transport,
            [&] {
                std::lock_guard<std::mutex> hold(lock);
                opened = true;
                changed.notify_all();
            },
            [](browser::Message&) {});
    });
    const auto onPage = [&](const std::shared_ptr<browser::Session>& page, browser::Message& message) {
        const browser::Json* params = browser::Member(&message.value(), "params");
        if (browser::StringOf(browser::Member(&message.value(), "method")) != "Page.screencastFrame") return;
        page->Send("Page.screencastFrameAck", {{"sessionId", *browser::Member(params, "sessionId")}});
        std::lock_guard<std::mutex> hold(lock);
        if (Clock::now() < settled || captured == 2) return;
        const browser::Bytes png = message.BytesOf(browser::Member(params, "data"));
        ClockFrame& frame = frames[captured++];
        frame.png.assign(png.begin(), png.end());
        frame.message = CborFrameMessage(frame.png);
        changed.notify_all();
    };
    bool done = false;
    {
        std::unique_lock<std::mutex> hold(lock);
        changed.wait_for(hold, std::chrono::milliseconds(kLoadTimeoutMs), [&] { return opened; });
    }
    browser::Session& own = connection.browserSession();
    const auto target = own.Call("Target.createTarget", {{"url", "about:blank"}}, kLoadTimeoutMs);
    const auto attached = target ? own.Call("Target.attachToTarget",
                                            {{"targetId", (*target)["targetId"]}, {"flatten", true}}, kLoadTimeoutMs)
                                 : std::nullopt;
    const auto page = attached ? connection.Open((*attached)["sessionId"].get<std::string>(),
                                                 (*target)["targetId"].get<std::string>(), {onPage, {}})
                               : nullptr;
    if (page) {
        const auto call = [&](const char* method, browser::Json params) {
            return page->Call(method, std::move(params), kLoadTimeoutMs);
        };
        call("Emulation.setDeviceMetricsOverride",
             {{"width", kWidth}, {"height", kHeight}, {"deviceScaleFactor", 1}, {"mobile", false}});
        call("Emulation.setDefaultBackgroundColorOverride", {{"color", {{"r", 0}, {"g", 0}, {"b", 0}, {"a", 0}}}});
        call("Page.enable", browser::Json::object());
        call("Page.navigate", {{"url", ClockPageAddress(found)}});
        {
            std::lock_guard<std::mutex> hold(lock);
            settled = Clock::now() + kSettle;
        }
        call("Page.startScreencast", {{"format", "png"}, {"everyNthFrame", 1}});
        std::unique_lock<std::mutex> hold(lock);
        done = changed.wait_for(hold, std::chrono::milliseconds(kLoadTimeoutMs), [&] { return captured == 2; });
    }
    connection.End();
    reader.join();
    return done;
}

void BareDecode(IWICImagingFactory* factory, const std::vector<BYTE>& png, std::vector<std::uint32_t>& out) {
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    factory->CreateStream(&stream);
    stream->InitializeFromMemory(const_cast<BYTE*>(png.data()), static_cast<DWORD>(png.size()));
    factory->CreateDecoderFromStream(stream, nullptr, WICDecodeMetadataCacheOnDemand, &decoder);
    decoder->GetFrame(0, &frame);
    factory->CreateFormatConverter(&converter);
    converter->Initialize(frame, GUID_WICPixelFormat32bppPBGRA, WICBitmapDitherTypeNone, nullptr, 0,
                          WICBitmapPaletteTypeCustom);
    converter->CopyPixels(nullptr, kWidth * 4, static_cast<UINT>(out.size() * 4), reinterpret_cast<BYTE*>(out.data()));
    converter->Release();
    frame->Release();
    decoder->Release();
    stream->Release();
}

// The engine's part of a frame against a bare decode of the same PNG, alternated round by round:
// the message read from the buffer the transport filled, the PNG decoded in place into a reused
// buffer, compared with the frame before, and what changed copied premultiplied into the view's
// image (all of it with `wholeChange`, as when everything changed). The two frames take turns,
// as the clock's seconds do.
void DecodeRatio(const ClockFrame (&frames)[2], bool wholeChange) {
    IWICImagingFactory* factory = nullptr;
    CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                     reinterpret_cast<void**>(&factory));
    browser::FrameDecoder decoder;
    browser::Frame decoded[2];  // reused, as the engine's pipeline reuses its buffers
    std::vector<std::uint32_t> bare(static_cast<std::size_t>(kWidth) * kHeight);
    std::vector<std::uint32_t> image(bare.size());
    std::vector<double> engineTimes, bareTimes, ratios;
    RECT changed{};
    for (int round = 0; round < 22; ++round) {
        const ClockFrame& input = frames[round % 2];
        browser::Frame& frame = decoded[round % 2];
        const browser::Frame& previous = decoded[1 - round % 2];
        std::vector<std::uint8_t> bytes = input.message;
        browser::Message message;
        auto start = Clock::now();
        message.ParseCbor(std::move(bytes));
        decoder.Decode(message.BytesOf(browser::Member(browser::Member(&message.value(), "params"), "data")), kWidth,
                       kHeight, frame, &previous);
        changed = wholeChange || previous.pixels.empty() ? RECT{0, 0, frame.width, frame.height}
                                                         : browser::ChangedRect(previous, frame);
        for (int row = changed.top; row < changed.bottom; ++row)
            browser::CopyPremultiplied(frame.pixels.data() + static_cast<std::size_t>(row) * kWidth + changed.left,
                                       image.data() + static_cast<std::size_t>(row) * kWidth + changed.left,
                                       static_cast<std::size_t>(changed.right - changed.left));
        const double engineTime = Seconds(Clock::now() - start);
        start = Clock::now();
        BareDecode(factory, input.png, bare);
        const double bareTime = Seconds(Clock::now() - start);
        if (round < 2) continue;  // warm-up
        engineTimes.push_back(engineTime);
        bareTimes.push_back(bareTime);
        ratios.push_back(engineTime / bareTime);
    }
    factory->Release();
    const Spread e = SpreadOf(engineTimes), b = SpreadOf(bareTimes), r = SpreadOf(ratios);
    if (wholeChange)
        std::printf(
            "| engine's work per frame, the whole frame changed, vs bare WIC decode | %.2f ms (%.2f .. %.2f) "
            "| %.2f ms | %.2fx (%.2f .. %.2f) | reported |\n",
            e.median * 1e3, e.low * 1e3, e.high * 1e3, b.median * 1e3, r.median, r.low, r.high);
    else
        std::printf(
            "| engine's work per clock frame (message, PNG, comparison, copy of the %ld x %ld that changed) vs "
            "bare WIC decode, %zu-byte PNG | %.2f ms (%.2f .. %.2f) | %.2f ms | %.2fx (%.2f .. %.2f) | <= "
            "0.50x %s |\n",
            changed.right - changed.left, changed.bottom - changed.top, frames[0].png.size(), e.median * 1e3,
            e.low * 1e3, e.high * 1e3, b.median * 1e3, r.median, r.low, r.high, r.median <= 0.5 ? "met" : "NOT met");
}

// The first line of the trace from `from` on that holds `part`: its start, and its time in
// milliseconds; npos when there is none.
std::size_t TracedAt(const std::string& trace, const char* part, std::size_t from, DWORD& at) {
    const std::size_t found = trace.find(part, from);
    if (found == std::string::npos) return found;
    const std::size_t line = trace.rfind('\n', found);
    const std::size_t start = line == std::string::npos ? 0 : line + 1;
    at = std::strtoul(trace.c_str() + start, nullptr, 10);
    return found;
}

std::string ReadFileText(const wchar_t* path) {
    std::string text;
    HANDLE opened = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return text;
    const Handle file(opened);
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
    return text;
}

// The first frame's parts, from the trace the engine kept of its first seconds, each found after
// the one before: the browser started and its link up (its first answer), the page made (the
// session attached), the host's page asked for (its navigation); then until its first frame was
// shown (`shown`).
void FirstFrameParts(const wchar_t* tracePath, DWORD engineStart, DWORD shown) {
    const std::string trace = ReadFileText(tracePath);
    const struct {
        const char* name;
        const char* line;
    } parts[] = {
        {"the browser started and answering on its link", "<- {\"id\":1,"},
        // The view's first command to its page's session (whichever way the session came).
        {"the page made and attached", "\"method\":\"Page.enable\""},
        {"the host's page asked for", "\"method\":\"Page.navigate\""},
    };
    DWORD previous = engineStart;
    std::size_t from = 0;
    for (const auto& part : parts) {
        DWORD at = 0;
        from = TracedAt(trace, part.line, from, at);
        if (from == std::string::npos) {
            std::printf("| of which %s | not in the trace | | | reported |\n", part.name);
            return;
        }
        std::printf("| of which %s | %lu ms | | | reported |\n", part.name, at - previous);
        previous = at;
    }
    std::printf("| of which its first frame shown | %lu ms | | | reported |\n", shown - previous);
}

int Fail(const char* what) {
    std::printf("browser bench: %s\n", what);
    return 1;
}

constexpr char kFirstFrameArgument[] = "first-frame";

// In a process of its own, as a program starts: from the engine's start to the page's first frame,
// with the parts the engine's trace shows.
int FirstFrame() {
    wchar_t tracePath[MAX_PATH] = L"";
    wchar_t temp[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, temp) || !GetTempFileNameW(temp, L"qbt", 0, tracePath))
        return Fail("no file for the trace");
    SetEnvironmentVariableW(L"QUILLORA_BROWSER_TRACE", tracePath);
    const DWORD engineStart = GetTickCount();
    const auto start = Clock::now();
    wkeInitialize();
    wkeWebView view = wkeCreateWebView();
    if (!view) return Fail("the engine gave no view (no browser?)");
    wkeResize(view, kWidth, kHeight);
    wkeOnPaintUpdated(view, reinterpret_cast<wkeCallback>(&OnPaint), nullptr);
    // The page's own first frame, not one of the blank document the page is made with.
    wkeLoadHTMLW(view, kFlipPage);
    if (!PumpUntil([] { return g_frames.corner == kFlipPageRed; }, kLoadTimeoutMs))
        return Fail("no first frame from the browser");
    const DWORD shown = GetTickCount();
    std::printf("| first frame after the engine's start | %.2f s | | | reported |\n", Seconds(Clock::now() - start));
    FirstFrameParts(tracePath, engineStart, shown);
    std::fflush(stdout);
    wkeDestroyWebView(view);
    DeleteFileW(tracePath);
    return 0;
}

// Runs the first frame's measurement in a copy of this program, its output on this one's.
bool RunFirstFrame() {
    wchar_t program[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return false;
    std::wstring line = L"\"" + std::wstring(program) + L"\" first-frame";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process))
        return false;
    const Handle thread(process.hThread);
    const Handle child(process.hProcess);
    DWORD code = 1;
    return WaitForSingleObject(child.get(), kLoadTimeoutMs * 2) == WAIT_OBJECT_0 &&
           GetExitCodeProcess(child.get(), &code) && code == 0;
}

}  // namespace

int main(int argc, char** argv) {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    if (argc == 2 && std::strcmp(argv[1], kFirstFrameArgument) == 0) return FirstFrame();
    std::printf("| measured | median (spread) | against | ratio | goal |\n|---|---|---|---|---|\n");
    std::fflush(stdout);
    if (!RunFirstFrame()) return Fail("the first frame's run failed");
    wkeInitialize();
    wkeWebView view = wkeCreateWebView();
    if (!view) return Fail("the engine gave no view (no browser?)");
    wkeResize(view, kWidth, kHeight);
    wkeSetTransparent(view, false);
    wkeOnPaintUpdated(view, reinterpret_cast<wkeCallback>(&OnPaint), nullptr);
    wkeSetFocus(view);

    if (!Load(view, kFlipPage)) return Fail("no first frame from the browser");
    const Spread latency = ChangeToFrame(view);
    if (latency.median == 0) return Fail("no frame followed a change in the page");
    std::printf("| change in the page (a key press) to its frame | %.1f ms (%.1f .. %.1f) | | | reported |\n",
                latency.median * 1e3, latency.low * 1e3, latency.high * 1e3);

    if (!Load(view, kAnimationPage)) return Fail("no frame of the animation");
    const double fps = AnimationFps(5);
    std::printf("| frames per second, full-window CSS animation, over 5 s | %.1f | | | >= 30 %s |\n", fps,
                fps >= 30 ? "met" : "NOT met");

    // The clock's frames for the decode, measured while a static page leaves the engine idle.
    if (!Load(view, kStaticPage)) return Fail("no frame of the static page");
    ClockFrame clock[2];
    if (!CaptureClockFrames(clock)) return Fail("no frames of the clock page from the browser");
    DecodeRatio(clock, false);
    DecodeRatio(clock, true);
    const double wakeUps = WakeUpsPerSecond(5);
    std::printf("| host wake-ups per second, static page, over 5 s | %.1f | | | 0 %s |\n", wakeUps,
                wakeUps == 0 ? "met" : "NOT met");
    PROCESS_MEMORY_COUNTERS_EX memory{};
    GetProcessMemoryInfo(GetCurrentProcess(), reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&memory), sizeof memory);
    std::printf("| the host process: committed, working set | %.1f MB, %.1f MB | | | reported |\n",
                memory.PagefileUsage / 1048576.0, memory.WorkingSetSize / 1048576.0);
    std::fflush(stdout);
    wkeDestroyWebView(view);
    return 0;
}

// Quillora's benchmarks: each figure is a ratio of two costs measured side by side in this run,
// in rounds that alternate the two sides, with the absolute times beside it. Runs under Wine like
// the tests, and on Windows.
//   bench            frame, GDI objects, message, thunk and idle figures
//   bench startup    process start to the first frame on screen, against a minimal program, and
//                    what Quillora does besides (OLE, the engine, the binding, the tray icon)
//   bench minimal    the minimal program itself: a layered window that pushes one frame
//   bench split      the parts of Quillora's start-up, timed in this fresh process
//   bench soak <frames> <cycles>
//                    frames through the real path and bind/unbind cycles, with GDI objects and
//                    private bytes sampled along the way; fails when they grow
#include <windows.h>
#include <ole2.h>
#include <psapi.h>
#include <windowsx.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/handles.h"
#include "shell/icon_data.h"
#include "shell/main_window.h"
#include "shell/process.h"
#include "shell/tray.h"
#include "tests/gdi_count.h"
#include "tests/process_memory.h"
#include "tests/standin_client.h"
#include "webview/internal.h"
#include "webview/webview_host.h"

namespace {

constexpr int kWidth = 1115;
constexpr int kHeight = 721;
constexpr COLORREF kFaceColour = RGB(250, 245, 232);
constexpr std::uint32_t kFacePixel = 0xFFFAF5E8;  // the same colour, opaque BGRA

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER counter;
    QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// A benchmark of work that did not happen would print figures all the same: stop instead.
void Require(bool done, const char* what) {
    if (done) return;
    std::printf("error: %s\n", what);
    std::fflush(stdout);
    ExitProcess(1);
}

struct Figure {
    double median;  // seconds per operation, or a ratio
    double low;
    double high;
};

Figure Summary(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return {values[values.size() / 2], values.front(), values.back()};
}

// One side of a comparison against the other, and their ratio taken round by round.
struct Comparison {
    Figure side;
    Figure against;
    Figure ratio;
};

double PerOperation(int count, const std::function<void()>& operation) {
    const double start = Now();
    for (int i = 0; i < count; ++i) operation();
    return (Now() - start) / count;
}

// Both sides in `rounds` rounds of `count` operations each, taking turns at going first, after a
// warm-up round of each that is not counted: a moment of load on a shared machine slows both
// sides of the round it falls in, and the median round sets the figure.
Comparison Compare(int rounds, int count, const std::function<void()>& side, const std::function<void()>& against) {
    PerOperation(count, side);
    PerOperation(count, against);
    std::vector<double> sides, againsts, ratios;
    for (int round = 0; round < rounds; ++round) {
        double a = 0;
        double b = 0;
        if (round % 2 == 0) {
            a = PerOperation(count, side);
            b = PerOperation(count, against);
        } else {
            b = PerOperation(count, against);
            a = PerOperation(count, side);
        }
        sides.push_back(a);
        againsts.push_back(b);
        ratios.push_back(a / b);
    }
    return {Summary(sides), Summary(againsts), Summary(ratios)};
}

// One side alone, in rounds after a warm-up round.
Figure Measure(int rounds, int count, const std::function<void()>& operation) {
    PerOperation(count, operation);
    std::vector<double> perOperation;
    for (int round = 0; round < rounds; ++round) perOperation.push_back(PerOperation(count, operation));
    return Summary(perOperation);
}

std::string Time(double seconds) {
    char text[64];
    if (seconds >= 1e-3)
        std::snprintf(text, sizeof text, "%.2f ms", seconds * 1e3);
    else if (seconds >= 1e-6)
        std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
    else
        std::snprintf(text, sizeof text, "%.1f ns", seconds * 1e9);
    return text;
}

void Header() {
    std::printf("| %-48s | %-34s | %10s | %-22s | %s |\n", "measured", "median per operation (spread)", "against",
                "ratio (spread)", "goal");
    std::printf("|%s|%s|%s|%s|%s|\n", std::string(50, '-').c_str(), std::string(36, '-').c_str(),
                std::string(12, '-').c_str(), std::string(24, '-').c_str(), std::string(20, '-').c_str());
}

// A goal is a largest ratio; 0 reports the ratio without one.
void Row(const char* what, const Comparison& c, double goal) {
    char ratio[64];
    std::snprintf(ratio, sizeof ratio, "%.2fx (%.2f .. %.2f)", c.ratio.median, c.ratio.low, c.ratio.high);
    char verdict[48] = "reported";
    if (goal > 0)
        std::snprintf(verdict, sizeof verdict, "<= %.2fx %s", goal, c.ratio.median <= goal ? "met" : "NOT met");
    std::printf("| %-48s | %10s (%s .. %s) | %10s | %-22s | %s |\n", what, Time(c.side.median).c_str(),
                Time(c.side.low).c_str(), Time(c.side.high).c_str(), Time(c.against.median).c_str(), ratio, verdict);
}

void Row(const char* what, const Figure& measured) {
    std::printf("| %-48s | %10s (%s .. %s) | %10s | %-22s | %s |\n", what, Time(measured.median).c_str(),
                Time(measured.low).c_str(), Time(measured.high).c_str(), "", "", "");
}

LRESULT CALLBACK PlainProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND CreatePlainWindow(int width, int height, DWORD exStyle) {
    static ATOM atom = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = PlainProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"QuilloraBench";
        return RegisterClassW(&windowClass);
    }();
    (void)atom;
    return CreateWindowExW(exStyle, L"QuilloraBench", L"bench", WS_POPUP | WS_VISIBLE, 100, 100, width, height, nullptr,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
}

void Pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
}

void FillView(wkeWebView view, int width, int height) {
    auto* pixels = static_cast<std::uint32_t*>(standinViewBits(view));
    for (int i = 0; i < width * height; ++i) pixels[i] = (i % width) < width / 2 ? kFacePixel : 0x80402010;
}

// A bare push of the view's image, as a program without the host would make it.
bool BarePush(HWND window, HDC image, const RECT* changed) {
    SIZE size{kWidth, kHeight};
    POINT source{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UPDATELAYEREDWINDOWINFO update{};
    update.cbSize = sizeof update;
    update.psize = &size;
    update.hdcSrc = image;
    update.pptSrc = &source;
    update.pblend = &blend;
    update.dwFlags = ULW_ALPHA;
    update.prcDirty = changed;
    return UpdateLayeredWindowIndirect(window, &update);
}

void Frames() {
    HWND window = CreatePlainWindow(kWidth, kHeight, 0);
    WebViewHost host;
    Require(host.BindWindow(window, true), "the view could not be bound");
    wkeWebView view = host.GetViewHandle();
    FillView(view, kWidth, kHeight);
    HDC viewDC = wkeGetViewDC(view);
    Pump();

    constexpr int kPartX = 500;
    constexpr int kPartY = 300;
    constexpr int kPart = 100;
    const RECT whole{0, 0, kWidth, kHeight};
    const RECT part{kPartX, kPartY, kPartX + kPart, kPartY + kPart};
    auto hostedWhole = [&] { Require(standinPaintFrame(view, 0, 0, kWidth, kHeight), "no frame was presented"); };
    auto hostedPart = [&] { Require(standinPaintFrame(view, kPartX, kPartY, kPart, kPart), "no frame was presented"); };
    const Comparison wholeFrame = Compare(15, 10, hostedWhole, [&] {
        Require(BarePush(window, viewDC, &whole), "the bare UpdateLayeredWindowIndirect failed");
    });
    const Comparison partFrame = Compare(15, 50, hostedPart, [&] {
        Require(BarePush(window, viewDC, &part), "the bare UpdateLayeredWindowIndirect failed");
    });
    const Comparison partOfWhole = Compare(15, 10, hostedPart, hostedWhole);
    // What the system itself takes for a small change against a whole one: the floor of the above.
    const Comparison barePartOfWhole = Compare(
        9, 10, [&] { Require(BarePush(window, viewDC, &part), "the bare push failed"); },
        [&] { Require(BarePush(window, viewDC, &whole), "the bare push failed"); });
    std::vector<std::uint8_t> from(static_cast<std::size_t>(kWidth) * kHeight * 4, 1), to(from.size());
    const Comparison copy = Compare(
        9, 10, [&] { Require(BarePush(window, viewDC, nullptr), "the bare push failed"); },
        [&] { std::memcpy(to.data(), from.data(), from.size()); });

    // The fallback: an image UpdateLayeredWindow refuses, so the frame goes through a memory DC.
    BITMAPINFO info{};
    info.bmiHeader = {sizeof info.bmiHeader, kWidth, -kHeight, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    GdiObject refused(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    MemoryDC refusedDC(CreateCompatibleDC(nullptr));
    SelectedObject selected(refusedDC.get(), refused.get());
    Require(!BarePush(window, refusedDC.get(), nullptr),
            "the image meant to be refused was taken: the fallback would not run");
    const std::uintptr_t extra[] = {reinterpret_cast<std::uintptr_t>(refusedDC.get()), 0, 0, kWidth, kHeight};
    Require(standinSubscription(view, "wkeOnPaintUpdated", nullptr) != nullptr, "no frame handler is subscribed");
    const Comparison fallback = Compare(
        5, 5, [&] { standinFire(view, "wkeOnPaintUpdated", extra, 5); }, hostedWhole);

    Row("frame, all changed: PresentFrame vs bare ULWI", wholeFrame, 1.05);
    Row("frame, 100 x 100 changed: PresentFrame vs bare ULWI", partFrame, 1.1);
    Row("frame, 100 x 100 changed vs all changed", partOfWhole, 0.1);
    Row("  bare ULWI: 100 x 100 changed vs all changed", barePartOfWhole, 0);
    Row("frame: bare push vs memcpy of one frame", copy, 0);
    Row("frame: fallback path vs usual path", fallback, 0);
    host.UnbindWindow();
    DestroyWindow(window);
}

void GdiObjectsPerFrame() {
    HWND window = CreatePlainWindow(64, 64, 0);
    WebViewHost host;
    Require(host.BindWindow(window, true), "the view could not be bound");
    wkeWebView view = host.GetViewHandle();
    FillView(view, 64, 64);
    Require(standinPaintFrame(view, 0, 0, 64, 64), "no frame was presented");
    constexpr int kFrames = 10000;
    const long before = CountGdiObjects();
    for (int i = 0; i < kFrames; ++i) Require(standinPaintFrame(view, 0, 0, 64, 64), "no frame was presented");
    const long after = CountGdiObjects();
    std::printf("| %-48s | %34ld | %10d | %-22s | %s |\n", "GDI objects left after 10,000 usual frames", after - before,
                kFrames, "", after == before ? "0 met" : "0 NOT met");
    host.UnbindWindow();
    DestroyWindow(window);
}

volatile std::uint32_t g_sink;
WNDPROC g_plainPrevious = nullptr;
LRESULT CALLBACK PassThrough(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return CallWindowProcW(g_plainPrevious, window, message, wParam, lParam);
}

// A bare subclass that hands mouse moves to the engine itself, with the call the host makes.
wkeWebView g_bareView = nullptr;
WNDPROC g_mousePrevious = nullptr;
LRESULT CALLBACK BareMouse(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_MOUSEMOVE &&
        wkeFireMouseEvent(
            g_bareView, message, GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam),
            static_cast<unsigned>(wParam & (MK_CONTROL | MK_SHIFT | MK_LBUTTON | MK_MBUTTON | MK_RBUTTON))))
        return 0;
    return CallWindowProcW(g_mousePrevious, window, message, wParam, lParam);
}

WNDPROC Subclass(HWND window, WNDPROC procedure) {
    return reinterpret_cast<WNDPROC>(SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(procedure)));
}

void Messages() {
    HWND hosted = CreatePlainWindow(300, 200, 0);
    WebViewHost host;
    Require(host.BindWindow(hosted, false), "the view could not be bound");
    HWND plain = CreatePlainWindow(300, 200, 0);
    g_plainPrevious = Subclass(plain, PassThrough);
    HWND mouse = CreatePlainWindow(300, 200, 0);
    g_mousePrevious = Subclass(mouse, BareMouse);
    g_bareView = host.GetViewHandle();
    Pump();
    // The stand-in's call log would be measured too: it is paused, leaving its key store.
    standinSetLogging(false);
    constexpr int kCount = 20000;
    const Comparison passedOn = Compare(
        9, kCount, [&] { SendMessageW(hosted, WM_USER, 1, 2); }, [&] { SendMessageW(plain, WM_USER, 1, 2); });
    const LPARAM point = MAKELPARAM(10, 10);
    const Comparison passedOnWithLookup = Compare(
        9, kCount, [&] { SendMessageW(hosted, WM_USER, 1, 2); },
        [&] {
            g_sink = wkeGetUserKeyValue(host.GetViewHandle(), "kxOldPorc") != nullptr;
            SendMessageW(plain, WM_USER, 1, 2);
        });
    const Comparison moved = Compare(
        9, kCount, [&] { SendMessageW(hosted, WM_MOUSEMOVE, 0, point); },
        [&] { SendMessageW(mouse, WM_MOUSEMOVE, 0, point); });
    // What the host adds per message: the engine's key look-up, which it must make; and the
    // property request it no longer makes.
    const Figure lookup =
        Measure(9, kCount, [&] { g_sink = wkeGetUserKeyValue(host.GetViewHandle(), "kxOldPorc") != nullptr; });
    const Figure property = Measure(9, kCount, [&] { g_sink = GetPropA(hosted, "wkeEThis") != nullptr; });
    standinSetLogging(true);
    Row("message passed on: host vs bare subclass", passedOn, 1.5);
    Row("  of which the engine's key look-up", lookup);
    Row("message passed on: host vs bare + the same look-up", passedOnWithLookup, 0);
    Row("  GetPropA, a server request, no longer per message", property);
    Row("WM_MOUSEMOVE to the engine: host vs bare + same call", moved, 1.5);
    host.UnbindWindow();
    DestroyWindow(hosted);
    DestroyWindow(plain);
    DestroyWindow(mouse);
}

std::uint32_t __stdcall Routine(std::uint32_t a, std::uint32_t b, std::uint32_t c) { return a + b + c; }

void Thunks() {
    using Cdecl = std::uint32_t(__cdecl*)(std::uint32_t, std::uint32_t, std::uint32_t);
    using Stdcall = std::uint32_t(__stdcall*)(std::uint32_t, std::uint32_t, std::uint32_t);
    auto thunk = reinterpret_cast<Cdecl>(webview::MakeCallbackThunk(reinterpret_cast<const void*>(Routine), 3));
    Require(thunk != nullptr, "no thunk could be made");
    volatile Stdcall direct = Routine;
    constexpr int kCount = 1000000;
    const Comparison call = Compare(
        9, kCount, [&] { g_sink = thunk(1, 2, 3); }, [&] { g_sink = direct(1, 2, 3); });
    Row("call through a thunk vs direct __stdcall call", call, 0);
    webview::FreeCallbackThunk(reinterpret_cast<wkeCallback>(thunk));
}

// Messages the thread takes off its queue, counted by a hook of the benchmark's own, so the
// program's message loop carries nothing for it.
volatile LONG g_taken = 0;
HHOOK g_countHook = nullptr;
LRESULT CALLBACK CountTaken(int code, WPARAM wParam, LPARAM lParam) {
    if (code >= 0 && wParam == PM_REMOVE) InterlockedIncrement(&g_taken);
    return CallNextHookEx(g_countHook, code, wParam, lParam);
}

LONG g_takenAtStart = 0;
LONG g_takenAtEnd = 0;

// Counts over 10 s after 2 s of settling, then ends the loop: its own message comes after.
DWORD WINAPI CountIdle(void* thread) {
    ::Sleep(2000);
    g_takenAtStart = g_taken;
    ::Sleep(10000);
    g_takenAtEnd = g_taken;
    PostThreadMessageW(static_cast<DWORD>(reinterpret_cast<std::uintptr_t>(thread)), WM_QUIT, 0, 0);
    return 0;
}

// The program's own window and message loop, with an engine that produces no frames.
void Idle() {
    shell::StartProcess(GetModuleHandleW(nullptr));
    shell::CreateHost();
    Require(shell::LoadMainWindow(GetModuleHandleW(nullptr)), "MainWindow could not be created");
    Require(shell::Host()->GetViewHandle() != nullptr, "MainWindow has no view");
    g_countHook = SetWindowsHookExW(WH_GETMESSAGE, CountTaken, nullptr, GetCurrentThreadId());
    Require(g_countHook != nullptr, "the counting hook could not be installed");
    const auto thread = reinterpret_cast<void*>(static_cast<std::uintptr_t>(GetCurrentThreadId()));
    HANDLE counter = CreateThread(nullptr, 0, CountIdle, thread, 0, nullptr);
    Require(counter != nullptr, "the counting thread could not be started");
    shell::RunMessageLoop();
    WaitForSingleObject(counter, INFINITE);
    CloseHandle(counter);
    UnhookWindowsHookEx(g_countHook);
    const double wakeUps = (g_takenAtEnd - g_takenAtStart) / 10.0;
    std::printf("| %-48s | %34.1f | %10s | %-22s | %s |\n", "idle wake-ups per second (no frames, 10 s)", wakeUps, "",
                "", wakeUps == 0 ? "0 met" : "0 NOT met");
    shell::DestroyMainWindow();
}

struct WindowSearch {
    DWORD processId;
    HWND window;
};

BOOL CALLBACK FindShownWindow(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<WindowSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || !IsWindowVisible(window)) return TRUE;
    search->window = window;
    return FALSE;
}

// The process's first shown top-level window, or null.
HWND ShownWindowOf(DWORD processId) {
    WindowSearch search{processId, nullptr};
    EnumWindows(FindShownWindow, reinterpret_cast<LPARAM>(&search));
    return search.window;
}

// Whether a clock-sized window at `rect` shows the face just past three o'clock, where no hand
// reaches: the first frame of either program is there.
bool FaceShown(HDC screen, const RECT& rect) {
    return GetPixel(screen, rect.left + 557 + 276, rect.top + 360 + 14) == kFaceColour;
}

RECT CentredClock() {
    const int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
    return RECT{x, y, x + kWidth, y + kHeight};
}

// Process start until its own window shows its first frame on the screen. Nothing of an earlier
// run may show there before; a frame that never comes stops the benchmark.
double StartUntilFirstFrame(const std::wstring& commandLine) {
    constexpr double kDeadline = 60;
    WindowDC screen(nullptr);
    const double clearing = Now();
    while (FaceShown(screen.get(), CentredClock())) {
        Require(Now() - clearing < kDeadline, "an earlier run's window stays on the screen");
        ::Sleep(5);
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    const double start = Now();
    Require(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process),
            "the program could not be started");
    double seen = -1;
    HWND window = nullptr;
    while (seen < 0 && Now() - start < kDeadline) {
        RECT rect{};
        window = ShownWindowOf(process.dwProcessId);
        if (window && GetWindowRect(window, &rect) && FaceShown(screen.get(), rect))
            seen = Now() - start;
        else
            ::Sleep(2);
    }
    // Closed as a user would, so that Quillora takes its tray icon away itself: a program killed
    // with its icon up leaves the system tray (Wine's, without a window manager) to remove it,
    // which held up the next start by about 2 s. Only what still runs then is killed.
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    const double closing = Now();
    while (window && IsWindow(window) && Now() - closing < kDeadline) ::Sleep(5);
    TerminateProcess(process.hProcess, 0);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    Require(seen >= 0, "a first frame was never seen on the screen");
    return seen;
}

// What Quillora does that the minimal program does not, each timed once in a fresh process.
int Split() {
    const double oleStart = Now();
    OleInitialize(nullptr);
    const double ole = Now() - oleStart;
    const double engineStart = Now();
    webview::EnsureEngineStarted();
    const double engine = Now() - engineStart;
    HWND window = CreatePlainWindow(kWidth, kHeight, 0);
    const shell::IconData icon = shell::ProgramIconData();
    const double trayStart = Now();
    shell::SetTrayIcon(window, icon.bytes, icon.length, "Quillora");
    const double tray = Now() - trayStart;
    const double bindStart = Now();
    WebViewHost host;
    Require(host.BindWindow(window, true), "the view could not be bound");
    const double bind = Now() - bindStart;
    // The stand-in's first preview frame: a timer, then the dial drawn into the view.
    const double frameStart = Now();
    const auto* pixels = static_cast<const std::uint32_t*>(standinViewBits(host.GetViewHandle()));
    while ((pixels[(360 + 14) * kWidth + 557 + 276] | 0xFF000000) != kFacePixel) {
        Require(Now() - frameStart < 30, "the stand-in drew no first frame");
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        Pump();
    }
    const double frame = Now() - frameStart;
    shell::SetTrayIcon(window, nullptr, 0, nullptr);
    host.UnbindWindow();
    DestroyWindow(window);
    OleUninitialize();
    std::printf("%.6f %.6f %.6f %.6f %.6f\n", ole, engine, tray, bind, frame);
    return 0;
}

// Runs `bench split` and reads its figures.
std::vector<double> SplitOnce(const std::wstring& self) {
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    Require(CreatePipe(&readEnd, &writeEnd, &inherit, 0), "no pipe for the split");
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    std::wstring commandLine = L"\"" + self + L"\" split";
    std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
    line.push_back(0);
    Require(CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process),
            "the split could not be started");
    CloseHandle(writeEnd);
    std::string output;
    char buffer[256];
    DWORD read = 0;
    while (ReadFile(readEnd, buffer, sizeof buffer, &read, nullptr) && read > 0) output.append(buffer, read);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    CloseHandle(readEnd);
    std::vector<double> figures(5, -1);
    Require(std::sscanf(output.c_str(), "%lf %lf %lf %lf %lf", &figures[0], &figures[1], &figures[2], &figures[3],
                        &figures[4]) == 5,
            "the split printed no figures");
    return figures;
}

void Startup() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring directory(self);
    directory.resize(directory.find_last_of(L'\\') + 1);
    const std::wstring program = L"\"" + directory + L"Quillora.exe\"";
    const std::wstring minimal = L"\"" + std::wstring(self) + L"\" minimal";
    // A warm-up round of each, then rounds that take turns at going first.
    StartUntilFirstFrame(program);
    StartUntilFirstFrame(minimal);
    constexpr int kRounds = 7;
    std::vector<double> programs, minimals, ratios;
    for (int round = 0; round < kRounds; ++round) {
        double p = 0;
        double m = 0;
        if (round % 2 == 0) {
            p = StartUntilFirstFrame(program);
            m = StartUntilFirstFrame(minimal);
        } else {
            m = StartUntilFirstFrame(minimal);
            p = StartUntilFirstFrame(program);
        }
        programs.push_back(p);
        minimals.push_back(m);
        ratios.push_back(p / m);
    }
    Row("start-up to first frame: Quillora vs minimal", {Summary(programs), Summary(minimals), Summary(ratios)}, 1.3);

    std::vector<std::vector<double>> parts(5);
    for (int round = 0; round < 5; ++round) {
        const std::vector<double> figures = SplitOnce(self);
        for (std::size_t i = 0; i < parts.size(); ++i) parts[i].push_back(figures[i]);
    }
    Row("  of which OLE (OleInitialize)", Summary(parts[0]));
    Row("  of which the engine: node.dll loaded and started", Summary(parts[1]));
    Row("  of which the tray icon", Summary(parts[2]));
    Row("  of which binding the view to the window", Summary(parts[3]));
    Row("  of which the stand-in's first frame (timer, dial)", Summary(parts[4]));
}

// A layered window of the clock's size and place that pushes one frame of the face colour.
int Minimal() {
    const int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
    HWND window = CreatePlainWindow(kWidth, kHeight, WS_EX_LAYERED);
    SetWindowPos(window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof info.bmiHeader, kWidth, -kHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    GdiObject image(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    std::fill_n(static_cast<std::uint32_t*>(bits), kWidth * kHeight, kFacePixel);
    MemoryDC dc(CreateCompatibleDC(nullptr));
    SelectedObject selected(dc.get(), image.get());
    WindowDC windowDC(window);
    SIZE size{kWidth, kHeight};
    POINT source{0, 0};
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    UpdateLayeredWindow(window, windowDC.get(), nullptr, &size, dc.get(), &source, 0, &blend, ULW_ALPHA);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) DispatchMessageW(&message);
    return 0;
}

struct Sample {
    long gdiObjects;
    DWORD userObjects;
    SIZE_T privateBytes;
};

Sample Take() { return {CountGdiObjects(), GetGuiResources(GetCurrentProcess(), GR_USEROBJECTS), PrivateBytes()}; }

void Print(const char* when, const Sample& sample) {
    std::printf("| %-28s | %11ld | %12lu | %15lu |\n", when, sample.gdiObjects, sample.userObjects,
                static_cast<unsigned long>(sample.privateBytes));
}

// Flat: no GDI object more, and the private bytes within 1 MiB of the first sample, which is
// taken after a warm-up (the first allocations of the stand-in and the C runtime come before).
int Soak(int frames, int cycles) {
    constexpr SIZE_T kAllowedGrowth = 1 << 20;
    constexpr int kSoakWidth = 320;
    constexpr int kSoakHeight = 240;
    standinSetLogging(false);
    HWND window = CreatePlainWindow(kSoakWidth, kSoakHeight, 0);
    WebViewHost host;
    std::printf("| %-28s | %11s | %12s | %15s |\n", "soak", "GDI objects", "USER objects", "private bytes");
    std::printf("|%s|%s|%s|%s|\n", std::string(30, '-').c_str(), std::string(13, '-').c_str(),
                std::string(14, '-').c_str(), std::string(17, '-').c_str());
    Require(host.BindWindow(window, true), "the view could not be bound");
    wkeWebView view = host.GetViewHandle();
    FillView(view, kSoakWidth, kSoakHeight);
    for (int i = 0; i < 10; ++i)
        Require(standinPaintFrame(view, 0, 0, kSoakWidth, kSoakHeight), "no frame was presented");
    const Sample start = Take();
    Print("start", start);
    Sample last = start;
    char label[64];
    for (int i = 1; i <= frames; ++i) {
        Require(standinPaintFrame(view, 0, 0, kSoakWidth, kSoakHeight), "no frame was presented");
        if (i % (frames / 4 > 0 ? frames / 4 : 1) == 0) {
            std::snprintf(label, sizeof label, "after %d frames", i);
            Print(label, last = Take());
        }
    }
    host.UnbindWindow();
    for (int i = 1; i <= cycles; ++i) {
        Require(host.BindWindow(window, true), "the view could not be bound again");
        host.UnbindWindow();
        if (i % (cycles / 4 > 0 ? cycles / 4 : 1) == 0) {
            std::snprintf(label, sizeof label, "after %d bind cycles", i);
            Print(label, last = Take());
        }
    }
    DestroyWindow(window);
    // The view's own image goes with the view: fewer objects at the end is no leak.
    const bool flat = last.gdiObjects <= start.gdiObjects && last.privateBytes <= start.privateBytes + kAllowedGrowth;
    std::printf("%s\n", flat ? "flat" : "GROWING");
    return flat ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "minimal") return Minimal();
    if (mode == "split") return Split();
    standinSetPreview(false);
    webview::EnsureEngineStarted();
    if (mode == "startup") {
        Header();
        Startup();
        return 0;
    }
    if (mode == "soak") return Soak(argc > 2 ? std::atoi(argv[2]) : 100000, argc > 3 ? std::atoi(argv[3]) : 1000);
    Header();
    Frames();
    GdiObjectsPerFrame();
    Messages();
    Thunks();
    Idle();
    return 0;
}

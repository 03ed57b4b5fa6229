// The browser engine's test fixture: WebViewHost on a plain window with the browser engine beside
// this program, the fixture page loaded, and the readers of what the engine hands out.
#pragma once

#include <windows.h>
#include <gtest/gtest.h>

#include <string>

#include "engine/engine.h"
#include "webview/webview_host.h"

constexpr int kWidth = 400;
constexpr int kHeight = 300;
constexpr DWORD kPageTimeoutMs = 30000;

inline std::wstring FixturePath() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring directory(path, length);
    return directory.substr(0, directory.find_last_of(L'\\')) + L"\\fixture\\fixture.html";
}

inline std::string Narrow(const std::wstring& text) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string result(bytes > 0 ? bytes - 1 : 0, '\0');
    if (bytes > 1) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, result.data(), bytes, nullptr, nullptr);
    return result;
}

// A file of the test's own in the temporary folder, gone with its owner.
class TemporaryFile {
public:
    TemporaryFile(const std::wstring& name, const std::string& content) {
        wchar_t directory[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, directory);
        path_ = std::wstring(directory) + name;
        const HANDLE file = CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (file == INVALID_HANDLE_VALUE) return;
        DWORD written = 0;
        written_ = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                   written == content.size();
        CloseHandle(file);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    ~TemporaryFile() { DeleteFileW(path_.c_str()); }

    const std::wstring& path() const { return path_; }
    // Whether it holds what it was given.
    bool written() const { return written_; }

private:
    std::wstring path_;
    bool written_ = false;
};

// The engine's readers of script values, bound by name beside the engine's functions.
struct ScriptReaders {
    int(WKE_CALL* type)(wkeJsValue) = nullptr;
    const char*(WKE_CALL* text)(wkeJsValue) = nullptr;
    double(WKE_CALL* number)(wkeJsValue) = nullptr;
};

inline ScriptReaders BindScriptReaders() {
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

// A click as the system delivers it to the window at a point of its client area.
inline void ClickAt(HWND window, int x, int y) {
    SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
    SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
}

inline void PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// A client program's view, as a program makes it in a process of its own: a plain window (shown or
// not), gone with its owner, and WebViewHost bound to it once Bind is called.
class ClientView {
public:
    explicit ClientView(DWORD style = WS_POPUP | WS_VISIBLE)
        : window_(CreateWindowExW(0, L"STATIC", L"client view", style, 100, 100, kWidth, kHeight, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr)) {}
    ClientView(const ClientView&) = delete;
    ClientView& operator=(const ClientView&) = delete;
    ~ClientView() {
        if (window_) DestroyWindow(window_);
    }

    bool Bind() { return window_ && host_.BindWindow(window_, false); }
    WebViewHost& host() { return host_; }
    void Click(int x, int y) { ClickAt(window_, x, y); }
    std::string Title() {
        const text::Utf16Buffer title = host_.GetTitleW();
        return title.empty() ? std::string() : Narrow(reinterpret_cast<const wchar_t*>(title.data()));
    }
    // Pumps this thread's messages while `going` holds (at most the page's time).
    template <typename Going>
    void PumpWhile(Going going) {
        for (const DWORD start = GetTickCount(); going() && GetTickCount() - start < kPageTimeoutMs;) {
            PumpMessages();
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
        }
    }

private:
    HWND window_;
    WebViewHost host_;
};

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

    void Click(int x, int y) { ClickAt(window_, x, y); }

    // A key as the system delivers it: the key going down, its characters, the key coming up.
    void Key(UINT virtualKey, const std::wstring& characters = {}) {
        SendMessageW(window_, WM_KEYDOWN, virtualKey, 1);
        for (wchar_t c : characters) SendMessageW(window_, WM_CHAR, c, 1);
        SendMessageW(window_, WM_KEYUP, virtualKey, 0xC0000001);
    }

    HWND window_ = nullptr;
    WebViewHost host_;
};

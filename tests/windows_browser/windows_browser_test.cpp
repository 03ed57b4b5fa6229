// The browser engine's path for a Windows browser, with a Windows program standing in for the
// browser (standin_browser.cpp): found where Windows registers Edge or Chrome, started on two pipes
// of its own in a job, its frame shown in a view's window; ended with the program that started it,
// even one killed outright; ended and started again once it stops answering. The engine finds and
// starts its browser once per process, so each case has a host process of its own: a copy of this
// program started with --host, which shows a view and says on its output whose frame the view's
// window has come to show.
#include <windows.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <iterator>
#include <string>
#include <vector>

#include "engine/handles.h"
#include "standin_browser.h"
#include "webview/webview_host.h"

namespace {

using RegistryKey = unique_any<HKEY, RegCloseKey>;

constexpr char kHostArgument[] = "--host";
constexpr char kFramePrefix[] = "frame ";
constexpr wchar_t kHostClass[] = L"WindowsBrowserHost";
constexpr int kWidth = 320;
constexpr int kHeight = 200;
constexpr DWORD kPollMs = 50;
// The host's and its browser's cold start under Wine, 32-bit code under emulation included.
constexpr DWORD kFrameTimeoutMs = 60000;
// The engine asks a browser that has been silent for 2 s, ends it 5 s later and starts another.
constexpr DWORD kReplacedTimeoutMs = 30000;
constexpr DWORD kEndTimeoutMs = 10000;
constexpr UINT kKilledExitCode = 9;
constexpr wchar_t kBrowserVariable[] = L"QUILLORA_BROWSER";
constexpr wchar_t kAppPaths[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\";
// No port and no sandbox switch; the binary form on a pipe, on two handles that are pipes; and
// none of the starting process's inheritable handles beside them.
constexpr char kExpectedVerdicts[] = "port=absent sandbox=kept pipe=cbor handles=pipes others=none";

std::wstring ProgramPath() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length);
}

std::wstring BesideProgram(const wchar_t* name) {
    const std::wstring program = ProgramPath();
    return program.substr(0, program.find_last_of(L'\\') + 1) + name;
}

std::wstring Variable(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

std::string ReadWholeFile(const std::wstring& path) {
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return {};
    const Handle owned(file);
    std::string text;
    char buffer[4096];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) text.append(buffer, read);
    return text;
}

// One start of the stand-in, as its record line says.
struct Start {
    DWORD pid = 0;
    std::string verdicts;
};

// Whole lines only: a start may be writing its line.
std::vector<Start> ReadStarts(const std::wstring& record) {
    std::vector<Start> starts;
    const std::string text = ReadWholeFile(record);
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1) {
        const std::string line = text.substr(at, end - at);
        char* rest = nullptr;
        const DWORD pid = line.rfind("pid=", 0) == 0 ? std::strtoul(line.c_str() + 4, &rest, 10) : 0;
        if (pid != 0 && *rest == ' ') starts.push_back({pid, rest + 1});
    }
    return starts;
}

void PumpMessages() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// The window shows `colour` at its corners and in its middle.
bool Shows(HWND window, COLORREF colour) {
    const WindowDC dc(window);
    const POINT points[] = {
        {0, 0}, {kWidth - 1, 0}, {0, kHeight - 1}, {kWidth - 1, kHeight - 1}, {kWidth / 2, kHeight / 2}};
    return std::all_of(std::begin(points), std::end(points),
                       [&](POINT point) { return GetPixel(dc.get(), point.x, point.y) == colour; });
}

// The host, in the child: a view on a window, and a line on the output for each stand-in whose
// frame the window comes to show, until the parent closes this process's input.
int RunHost() {
    // An inheritable handle that the browser must not get: only the pipes' ends are handed down.
    HANDLE self = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &self,
                         PROCESS_QUERY_LIMITED_INFORMATION, TRUE, 0))
        return 1;
    const Handle foreign(self);
    const std::wstring advertised =
        std::to_wstring(reinterpret_cast<std::uintptr_t>(self)) + L":" + std::to_wstring(GetCurrentProcessId());
    SetEnvironmentVariableW(kForeignHandleVariable, advertised.c_str());

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kHostClass;
    RegisterClassW(&windowClass);
    const Window window(CreateWindowExW(0, kHostClass, L"windows browser host", WS_POPUP | WS_VISIBLE, 100, 100, kWidth,
                                        kHeight, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr));
    WebViewHost host;
    if (!window || !host.BindWindow(window.get(), false)) {
        std::puts("host: no view on a window");
        return 1;
    }
    const std::wstring record = Variable(kRecordVariable);
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD shown = 0;
    while (PeekNamedPipe(input, nullptr, 0, nullptr, nullptr, nullptr)) {
        PumpMessages();
        const std::vector<Start> starts = ReadStarts(record);
        if (!starts.empty() && starts.back().pid != shown && Shows(window.get(), FrameColour(starts.back().pid))) {
            shown = starts.back().pid;
            std::printf("%s%lu\n", kFramePrefix, shown);
            std::fflush(stdout);
        }
        MsgWaitForMultipleObjects(0, nullptr, FALSE, kPollMs, QS_ALLINPUT);
    }
    return 0;
}

struct Setting {
    const wchar_t* name;
    std::wstring value;  // empty: the variable is removed
};

// This process's environment with the settings applied, as CreateProcessW takes it.
std::wstring EnvironmentWith(const std::vector<Setting>& settings) {
    std::wstring block;
    const EnvironmentStrings strings(GetEnvironmentStringsW());
    for (const wchar_t* entry = strings.get(); entry && *entry; entry += std::wcslen(entry) + 1) {
        const bool replaced = std::any_of(settings.begin(), settings.end(), [&](const Setting& setting) {
            const std::size_t length = std::wcslen(setting.name);
            return _wcsnicmp(entry, setting.name, length) == 0 && entry[length] == L'=';
        });
        if (!replaced) block.append(entry).push_back(L'\0');
    }
    for (const Setting& setting : settings)
        if (!setting.value.empty()) block.append(setting.name).append(L"=").append(setting.value).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// A copy of this program as a host, with the settings in its environment. Closing its input, at
// the end, ends it.
class HostProcess {
public:
    explicit HostProcess(const std::vector<Setting>& settings) {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        HANDLE ends[4] = {};
        if (!CreatePipe(&ends[0], &ends[1], &inheritable, 0)) return;
        const Handle childInput(ends[0]);
        input_.reset(ends[1]);
        if (!CreatePipe(&ends[2], &ends[3], &inheritable, 0)) return;
        output_.reset(ends[2]);
        const Handle childOutput(ends[3]);
        if (!SetHandleInformation(input_.get(), HANDLE_FLAG_INHERIT, 0) ||
            !SetHandleInformation(output_.get(), HANDLE_FLAG_INHERIT, 0))
            return;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = childInput.get();
        startup.hStdOutput = childOutput.get();
        startup.hStdError = childOutput.get();
        const std::wstring program = ProgramPath();
        std::wstring line =
            L"\"" + program + L"\" " + std::wstring(kHostArgument, kHostArgument + std::strlen(kHostArgument));
        std::wstring environment = EnvironmentWith(settings);
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT,
                            environment.data(), nullptr, &startup, &process))
            return;
        const Handle thread(process.hThread);
        process_.reset(process.hProcess);
    }
    HostProcess(const HostProcess&) = delete;
    HostProcess& operator=(const HostProcess&) = delete;
    ~HostProcess() {
        input_.reset();
        if (process_ && WaitForSingleObject(process_.get(), kEndTimeoutMs) == WAIT_TIMEOUT)
            TerminateProcess(process_.get(), kKilledExitCode);
    }

    // The process id of the next stand-in whose frame the host's window came to show; 0 when
    // none did within `timeoutMs`, or the host ended.
    DWORD NextFrame(DWORD timeoutMs) {
        const DWORD start = GetTickCount();
        for (;;) {
            const std::size_t end = pending_.find('\n');
            if (end != std::string::npos) {
                const std::string line = pending_.substr(0, end);
                pending_.erase(0, end + 1);
                if (line.rfind(kFramePrefix, 0) == 0)
                    return std::strtoul(line.c_str() + std::strlen(kFramePrefix), nullptr, 10);
                said_ += line + "\n";
                continue;
            }
            if (!process_ || GetTickCount() - start >= timeoutMs || !ReadOutput()) return 0;
        }
    }

    // Ends the host at once, as the system ends a program killed from outside.
    bool Kill() {
        return TerminateProcess(process_.get(), kKilledExitCode) &&
               WaitForSingleObject(process_.get(), kEndTimeoutMs) == WAIT_OBJECT_0;
    }

    // What the host said besides its frames, for a failure's message.
    std::string said() const { return said_ + pending_; }

private:
    // Waits at most kPollMs for more output; false once the host has ended and all it wrote is read.
    bool ReadOutput() {
        const bool ended = WaitForSingleObject(process_.get(), 0) != WAIT_TIMEOUT;
        DWORD available = 0;
        if (!PeekNamedPipe(output_.get(), nullptr, 0, nullptr, &available, nullptr)) return false;
        if (available == 0) {
            if (ended) return false;
            WaitForSingleObject(process_.get(), kPollMs);
            return true;
        }
        char buffer[4096];
        DWORD read = 0;
        if (!ReadFile(output_.get(), buffer, std::min<DWORD>(available, sizeof buffer), &read, nullptr)) return false;
        std::copy_if(buffer, buffer + read, std::back_inserter(pending_), [](char c) { return c != '\r'; });
        return true;
    }

    Handle process_;
    Handle input_;
    Handle output_;
    std::string pending_;
    std::string said_;
};

// A process opened while it runs: its end is seen even once its id is taken again.
class Process {
public:
    explicit Process(DWORD id) : handle_(OpenProcess(SYNCHRONIZE, FALSE, id)) {}
    bool running() const { return handle_ && WaitForSingleObject(handle_.get(), 0) == WAIT_TIMEOUT; }
    bool EndsWithin(DWORD timeoutMs) const {
        return handle_ && WaitForSingleObject(handle_.get(), timeoutMs) == WAIT_OBJECT_0;
    }

private:
    Handle handle_;
};

// An empty record for one case's stand-ins, removed after it.
class RecordFile {
public:
    RecordFile() {
        wchar_t directory[MAX_PATH];
        wchar_t path[MAX_PATH];
        const DWORD length = GetTempPathW(MAX_PATH, directory);
        if (length > 0 && length < MAX_PATH && GetTempFileNameW(directory, L"qsb", 0, path)) path_ = path;
    }
    RecordFile(const RecordFile&) = delete;
    RecordFile& operator=(const RecordFile&) = delete;
    ~RecordFile() {
        if (!path_.empty()) DeleteFileW(path_.c_str());
    }
    const std::wstring& path() const { return path_; }
    std::vector<Start> Starts() const { return ReadStarts(path_); }

private:
    std::wstring path_;
};

// Where Windows programs are registered for others to find: App Paths, the key's default value.
struct AppPath {
    const char* name;
    HKEY root;
    const wchar_t* program;
};

// The stand-in registered as a browser. A registration that was there before is left alone, and
// counts as not made.
class AppPathRegistration {
public:
    AppPathRegistration(const AppPath& place, const std::wstring& program)
        : root_(place.root), key_(std::wstring(kAppPaths) + place.program) {
        HKEY key = nullptr;
        DWORD disposition = 0;
        if (RegCreateKeyExW(root_, key_.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, &disposition) !=
            ERROR_SUCCESS)
            return;
        const RegistryKey owned(key);
        created_ = disposition == REG_CREATED_NEW_KEY;
        const auto bytes = static_cast<DWORD>((program.size() + 1) * sizeof(wchar_t));
        made_ = created_ && RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(program.c_str()),
                                           bytes) == ERROR_SUCCESS;
    }
    AppPathRegistration(const AppPathRegistration&) = delete;
    AppPathRegistration& operator=(const AppPathRegistration&) = delete;
    ~AppPathRegistration() {
        if (created_) RegDeleteKeyW(root_, key_.c_str());
    }
    bool made() const { return made_; }

private:
    HKEY root_;
    std::wstring key_;
    bool created_ = false;
    bool made_ = false;
};

// The stand-in chosen with QUILLORA_BROWSER, in `mode` (empty: it answers everything).
std::vector<Setting> ChosenStandin(const RecordFile& record, const wchar_t* mode) {
    return {
        {kBrowserVariable, BesideProgram(kStandinProgram)}, {kRecordVariable, record.path()}, {kModeVariable, mode}};
}

TEST(WindowsBrowser, FoundWhereWindowsRegistersItStartedOnItsOwnPipesAndShown) {
    const AppPath places[] = {
        {"HKCU App Paths msedge.exe", HKEY_CURRENT_USER, L"msedge.exe"},
        {"HKLM App Paths chrome.exe", HKEY_LOCAL_MACHINE, L"chrome.exe"},
    };
    for (const AppPath& place : places) {
        SCOPED_TRACE(place.name);
        const AppPathRegistration registration(place, BesideProgram(kStandinProgram));
        ASSERT_TRUE(registration.made()) << "the key was there already, or could not be made";
        const RecordFile record;
        ASSERT_FALSE(record.path().empty());
        HostProcess host({{kBrowserVariable, L""}, {kRecordVariable, record.path()}, {kModeVariable, L""}});
        const DWORD shown = host.NextFrame(kFrameTimeoutMs);
        ASSERT_NE(shown, 0u) << host.said();
        const std::vector<Start> starts = record.Starts();
        ASSERT_EQ(starts.size(), 1u);
        EXPECT_EQ(starts[0].pid, shown);
        EXPECT_EQ(starts[0].verdicts, kExpectedVerdicts);
    }
}

TEST(WindowsBrowser, AKilledProgramsBrowserEndsWithIt) {
    const RecordFile record;
    ASSERT_FALSE(record.path().empty());
    HostProcess host(ChosenStandin(record, L""));
    const DWORD shown = host.NextFrame(kFrameTimeoutMs);
    ASSERT_NE(shown, 0u) << host.said();
    // The stand-in outlives its link: only its job ends it now.
    const Process browser(shown);
    ASSERT_TRUE(browser.running());
    ASSERT_TRUE(host.Kill());
    EXPECT_TRUE(browser.EndsWithin(kEndTimeoutMs));
}

TEST(WindowsBrowser, ABrowserThatStopsAnsweringIsEndedAndReplaced) {
    const RecordFile record;
    ASSERT_FALSE(record.path().empty());
    HostProcess host(ChosenStandin(record, kHangMode));
    const DWORD first = host.NextFrame(kFrameTimeoutMs);
    ASSERT_NE(first, 0u) << host.said();
    const Process hung(first);
    ASSERT_TRUE(hung.running());
    const DWORD second = host.NextFrame(kReplacedTimeoutMs);
    ASSERT_NE(second, 0u) << host.said();
    EXPECT_NE(second, first);
    EXPECT_TRUE(hung.EndsWithin(kEndTimeoutMs));
    const std::vector<Start> starts = record.Starts();
    ASSERT_GE(starts.size(), 2u);
    EXPECT_EQ(starts[0].pid, first);
    EXPECT_EQ(starts[1].pid, second);
    for (const Start& start : starts) EXPECT_EQ(start.verdicts, kExpectedVerdicts) << start.pid;
}

// A temporary folder of the test's own, removed after it (links first, never followed).
class TempFolder {
public:
    explicit TempFolder(const std::wstring& name) {
        wchar_t temp[MAX_PATH];
        const DWORD length = GetTempPathW(MAX_PATH, temp);
        if (length > 0 && length < MAX_PATH) path_ = std::wstring(temp) + name;
        if (!path_.empty() && !CreateDirectoryW(path_.c_str(), nullptr)) path_.clear();
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    ~TempFolder() {
        if (path_.empty()) return;
        for (const std::wstring& file : files_) DeleteFileW(file.c_str());
        RemoveDirectoryW(path_.c_str());
    }
    const std::wstring& path() const { return path_; }
    bool exists() const { return GetFileAttributesW(path_.c_str()) != INVALID_FILE_ATTRIBUTES; }
    // A file in it, with some content.
    std::wstring AddFile(const wchar_t* name) {
        const std::wstring file = path_ + L"\\" + name;
        const Handle made(
            CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (made.get() == INVALID_HANDLE_VALUE) return {};
        DWORD written = 0;
        WriteFile(made.get(), "kept", 4, &written, nullptr);
        files_.push_back(file);
        return file;
    }

private:
    std::wstring path_;
    std::vector<std::wstring> files_;
};

// A symbolic link to a folder: under Wine the host's own kind (a host browser's profile holds
// such links, and Wine shows them as plain folders), on Windows a Windows one. True once the
// target's file shows through it.
bool MakeFolderLink(const std::wstring& link, const std::wstring& target, const std::wstring& file) {
    using UnixPathOf = char*(CDECL*)(const wchar_t*);
    const auto unixPathOf = reinterpret_cast<UnixPathOf>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    if (!unixPathOf) return CreateSymbolicLinkW(link.c_str(), target.c_str(), SYMBOLIC_LINK_FLAG_DIRECTORY);
    // The link does not exist yet: its folder's host path, and its name.
    const std::size_t slash = link.find_last_of(L'\\');
    const HeapBlock folder(unixPathOf(link.substr(0, slash).c_str()));
    const HeapBlock to(unixPathOf(target.c_str()));
    if (!folder || !to) return false;
    const std::string name(link.begin() + static_cast<std::ptrdiff_t>(slash) + 1, link.end());
    const std::string line = std::string("/bin/ln -s ") + static_cast<const char*>(to.get()) + " " +
                             static_cast<const char*>(folder.get()) + "/" + name;
    std::wstring command(line.begin(), line.end());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    const Handle thread(process.hThread);
    const Handle started(process.hProcess);
    // Wine cannot wait for a host process's handle: the link's effect is what is waited for.
    const std::wstring through = link + file.substr(file.find_last_of(L'\\'));
    const DWORD start = GetTickCount();
    while (GetFileAttributesW(through.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (GetTickCount() - start > kEndTimeoutMs) return false;
        Sleep(kPollMs);
    }
    return true;
}

// A profile left by a program that is gone is removed at the next start; a link in it to a folder
// outside is removed as a link, and what it points to stays.
TEST(WindowsBrowser, AnOrphanedProfileGoesWithoutFollowingItsLinks) {
    TempFolder outside(L"quillora-test-outside");
    ASSERT_FALSE(outside.path().empty());
    const std::wstring kept = outside.AddFile(L"keep.txt");
    ASSERT_FALSE(kept.empty());
    // No process has this id (Windows gives out multiples of four); this run's own second number.
    TempFolder orphan(L"quillora-browser-4294967293-" + std::to_wstring(GetCurrentProcessId()));
    ASSERT_FALSE(orphan.path().empty());
    ASSERT_FALSE(orphan.AddFile(L"Preferences").empty());
    const std::wstring link = orphan.path() + L"\\outside";
    ASSERT_TRUE(MakeFolderLink(link, outside.path(), kept));

    const RecordFile record;
    ASSERT_FALSE(record.path().empty());
    HostProcess host(ChosenStandin(record, L""));
    ASSERT_NE(host.NextFrame(kFrameTimeoutMs), 0u) << host.said();
    // The host's removal runs on by itself.
    const DWORD start = GetTickCount();
    while (orphan.exists() && GetTickCount() - start < kEndTimeoutMs) Sleep(kPollMs);
    EXPECT_FALSE(orphan.exists());
    EXPECT_NE(GetFileAttributesW(kept.c_str()), INVALID_FILE_ATTRIBUTES);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], kHostArgument) == 0) return RunHost();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

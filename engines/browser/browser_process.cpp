#include "engines/browser/browser_process.h"

#include <ws2tcpip.h>

#include <chrono>
#include <cwchar>
#include <thread>

#include "engines/common/utf.h"

namespace browser {
namespace {

constexpr DWORD kStartTimeoutMs = 30000;
constexpr DWORD kWatchdogTimeoutMs = 10000;
constexpr DWORD kExitTimeoutMs = 5000;
constexpr auto kPollInterval = std::chrono::milliseconds(25);

void FreeOnProcessHeap(void* block) { HeapFree(GetProcessHeap(), 0, block); }

// Wine's own path conversions, found at run time (they exist only under Wine).
using UnixToDos = wchar_t*(CDECL*)(const char*);
using DosToUnix = char*(CDECL*)(const wchar_t*);

template <typename F>
F WineFunction(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

std::wstring DosPathOf(const std::string& unixPath) {
    auto convert = WineFunction<UnixToDos>("wine_get_dos_file_name");
    wchar_t* dos = convert ? convert(unixPath.c_str()) : nullptr;
    if (!dos) return {};
    std::wstring result = dos;
    FreeOnProcessHeap(dos);
    return result;
}

bool IsFile(const std::wstring& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring Environment(const wchar_t* name) {
    wchar_t value[MAX_PATH];
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH);
    return length > 0 && length < MAX_PATH ? std::wstring(value, length) : std::wstring();
}

std::wstring RegisteredAppPath(HKEY root, const wchar_t* program) {
    const std::wstring key = std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + program;
    wchar_t value[MAX_PATH];
    DWORD size = sizeof value;
    if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) return {};
    return value;
}

// A host path is "found" when Wine can see a file there.
bool FindOnHost(BrowserSearch& search, const std::wstring& unixPath) {
    search.looked.push_back(unixPath);
    const std::wstring dos = DosPathOf(engines::Utf16ToUtf8(unixPath));
    if (dos.empty() || !IsFile(dos)) return false;
    search.executable = unixPath;
    search.hostProgram = true;
    return true;
}

bool FindOnWindows(BrowserSearch& search, const std::wstring& path, const wchar_t* description = nullptr) {
    search.looked.push_back(description ? description : path);
    if (path.empty() || !IsFile(path)) return false;
    search.executable = path;
    return true;
}

// Quotes one argument so that the Windows rules (which Wine also applies to a host program's
// argument vector) give it back unchanged.
std::wstring Quote(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\');
    return quoted + L"\"";
}

std::wstring CommandLine(const std::vector<std::wstring>& arguments) {
    std::wstring line;
    for (const std::wstring& argument : arguments) line += (line.empty() ? L"" : L" ") + Quote(argument);
    return line;
}

// Runs the host's browser in a process group of its own and ends that group, then removes the
// profile, when the link to this process closes (this process ended, however) or the browser
// ends. Arguments: link port, profile, browser, its flags.
constexpr const wchar_t* kWatchdogScript =
    LR"script(exec 3<>"/dev/tcp/127.0.0.1/$1" || exit 1
profile=$2
shift 2
[ "$(id -u)" = 0 ] && set -- "$@" --no-sandbox
setsid "$@" </dev/null >/dev/null 2>&1 &
browser=$!
cat <&3 >/dev/null &
link=$!
wait -n "$browser" "$link"
kill "$link" 2>/dev/null
kill -TERM -- "-$browser" 2>/dev/null
for _ in $(seq 100); do kill -0 -- "-$browser" 2>/dev/null || break; sleep 0.05; done
kill -KILL -- "-$browser" 2>/dev/null
wait "$browser"
rm -rf -- "$profile")script";

void RemoveDirectoryTree(const std::wstring& path) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((path + L"\\*").c_str(), &entry);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                RemoveDirectoryTree(child);
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(search, &entry));
        FindClose(search);
    }
    RemoveDirectoryW(path.c_str());
}

// The watchdog closes its end when the browser has ended.
bool LinkClosed(SOCKET link) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(link, &readable);
    timeval now{0, 0};
    char byte = 0;
    return select(0, &readable, nullptr, nullptr, &now) == 1 && recv(link, &byte, 1, MSG_PEEK) <= 0;
}

bool ProcessRunning(DWORD id) {
    Handle process(OpenProcess(SYNCHRONIZE, FALSE, id));
    return process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// Profiles of programs that ended without removing theirs (on Windows a killed program's job ends
// the browser, but nothing removes its profile) go at the next start.
void RemoveOrphanedProfiles(const std::wstring& temp) {
    WIN32_FIND_DATAW entry;
    HANDLE search = FindFirstFileW((temp + L"quillora-browser-*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const DWORD owner = wcstoul(entry.cFileName + wcslen(L"quillora-browser-"), nullptr, 10);
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && owner != 0 && !ProcessRunning(owner))
            RemoveDirectoryTree(temp + entry.cFileName);
    } while (FindNextFileW(search, &entry));
    FindClose(search);
}

std::wstring MakeProfileDirectory() {
    wchar_t temp[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    if (length == 0 || length >= MAX_PATH) return {};
    RemoveOrphanedProfiles(temp);
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring path = std::wstring(temp) + L"quillora-browser-" + std::to_wstring(GetCurrentProcessId()) +
                                  L"-" + std::to_wstring(++counter);
        if (CreateDirectoryW(path.c_str(), nullptr)) return path;
    }
    return {};
}

}  // namespace

std::string HostPathOf(const std::wstring& path) {
    auto convert = WineFunction<DosToUnix>("wine_get_unix_file_name");
    char* hostPath = convert ? convert(path.c_str()) : nullptr;
    if (!hostPath) return {};
    std::string result = hostPath;
    FreeOnProcessHeap(hostPath);
    return result;
}

bool UnderWine() {
    static const bool wine = GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
    return wine;
}

BrowserSearch FindBrowser() {
    BrowserSearch search;
    const std::wstring chosen = Environment(L"QUILLORA_BROWSER");
    if (!chosen.empty()) {
        if (UnderWine() && chosen[0] == L'/')
            FindOnHost(search, chosen);
        else
            FindOnWindows(search, chosen);
        return search;
    }
    if (UnderWine()) {
        for (const wchar_t* path :
             {L"/usr/bin/chromium", L"/usr/bin/chromium-browser", L"/snap/bin/chromium", L"/usr/bin/google-chrome",
              L"/usr/bin/google-chrome-stable", L"/usr/bin/microsoft-edge", L"/usr/bin/microsoft-edge-stable"})
            if (FindOnHost(search, path)) return search;
        return search;
    }
    for (const wchar_t* program : {L"msedge.exe", L"chrome.exe"})
        for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
            const std::wstring where = std::wstring(root == HKEY_LOCAL_MACHINE ? L"HKLM" : L"HKCU") +
                                       L"\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\" + program;
            if (FindOnWindows(search, RegisteredAppPath(root, program), where.c_str())) return search;
        }
    const std::pair<const wchar_t*, const wchar_t*> folders[] = {
        {L"ProgramFiles(x86)", L"\\Microsoft\\Edge\\Application\\msedge.exe"},
        {L"ProgramFiles", L"\\Microsoft\\Edge\\Application\\msedge.exe"},
        {L"ProgramFiles", L"\\Google\\Chrome\\Application\\chrome.exe"},
        {L"ProgramFiles(x86)", L"\\Google\\Chrome\\Application\\chrome.exe"},
        {L"LOCALAPPDATA", L"\\Google\\Chrome\\Application\\chrome.exe"},
        {L"LOCALAPPDATA", L"\\Chromium\\Application\\chrome.exe"},
    };
    for (const auto& [variable, rest] : folders) {
        const std::wstring base = Environment(variable);
        if (!base.empty() && FindOnWindows(search, base + rest)) return search;
    }
    return search;
}

bool BrowserProcess::Start(const BrowserSearch& browser) {
    Stop();
    profile_ = MakeProfileDirectory();
    if (profile_.empty()) return false;
    const std::wstring profileArgument = browser.hostProgram ? engines::Utf8ToUtf16(HostPathOf(profile_)) : profile_;
    const std::vector<std::wstring> flags = {
        L"--headless=new",
        L"--remote-debugging-port=0",
        L"--user-data-dir=" + profileArgument,
        L"--no-first-run",
        L"--no-default-browser-check",
        L"--disable-extensions",
        L"--disable-background-networking",
        L"--disable-component-update",
        L"--disable-sync",
        L"--disable-default-apps",
        L"--disable-gpu",
        L"--mute-audio",
        L"about:blank",
    };
    const bool started = browser.hostProgram ? StartHostProgram(browser, flags) : StartWindowsProgram(browser, flags);
    if (started && WaitForEndpoint()) return true;
    Stop();
    return false;
}

bool BrowserProcess::StartHostProgram(const BrowserSearch& browser, const std::vector<std::wstring>& flags) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return false;
    Socket listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (!listener || bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener.get(), 1) != 0 ||
        getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return false;

    std::vector<std::wstring> arguments = {L"/bin/bash",
                                           L"-c",
                                           kWatchdogScript,
                                           L"quillora-browser",
                                           std::to_wstring(ntohs(address.sin_port)),
                                           engines::Utf8ToUtf16(HostPathOf(profile_)),
                                           browser.executable};
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    std::wstring line = CommandLine(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    Handle(process.hThread).reset();
    Handle(process.hProcess).reset();

    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener.get(), &readable);
    timeval wait{kWatchdogTimeoutMs / 1000, 0};
    if (select(0, &readable, nullptr, nullptr, &wait) != 1) return false;
    watchdogLink_.reset(accept(listener.get(), nullptr, nullptr));
    return static_cast<bool>(watchdogLink_);
}

bool BrowserProcess::StartWindowsProgram(const BrowserSearch& browser, const std::vector<std::wstring>& flags) {
    job_.reset(CreateJobObjectW(nullptr, nullptr));
    if (!job_) return false;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) return false;
    std::vector<std::wstring> arguments = {browser.executable};
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    std::wstring line = CommandLine(arguments);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(browser.executable.c_str(), line.data(), nullptr, nullptr, FALSE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process))
        return false;
    Handle thread(process.hThread);
    process_.reset(process.hProcess);
    if (!AssignProcessToJobObject(job_.get(), process_.get())) {
        TerminateProcess(process_.get(), 1);
        return false;
    }
    return ResumeThread(thread.get()) != static_cast<DWORD>(-1);
}

// The browser writes its port and its endpoint's path, a line each, once it listens.
bool BrowserProcess::WaitForEndpoint() {
    const std::wstring file = profile_ + L"\\DevToolsActivePort";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStartTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (process_ && WaitForSingleObject(process_.get(), 0) == WAIT_OBJECT_0) return false;
        if (watchdogLink_ && LinkClosed(watchdogLink_.get())) return false;  // the browser ended at once
        Handle opened(CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
        if (opened.get() == INVALID_HANDLE_VALUE) opened.release();
        char text[512];
        DWORD read = 0;
        if (opened && ReadFile(opened.get(), text, sizeof text - 1, &read, nullptr)) {
            const std::string content(text, read);
            const std::size_t newline = content.find('\n');
            if (newline != std::string::npos) {
                port_ = std::atoi(content.substr(0, newline).c_str());
                endpointPath_ = content.substr(newline + 1);
                while (!endpointPath_.empty() && (endpointPath_.back() == '\n' || endpointPath_.back() == '\r'))
                    endpointPath_.pop_back();
                if (port_ > 0 && port_ < 65536 && endpointPath_.rfind("/devtools/", 0) == 0) return true;
            }
        }
        std::this_thread::sleep_for(kPollInterval);
    }
    return false;
}

void BrowserProcess::Stop() {
    port_ = 0;
    endpointPath_.clear();
    if (watchdogLink_) {
        // The watchdog ends the browser and removes the profile itself.
        watchdogLink_.reset();
        profile_.clear();
    }
    if (job_) {
        // Every process of the job holds files of the profile until it has ended.
        TerminateJobObject(job_.get(), 0);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kExitTimeoutMs);
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
        while (QueryInformationJobObject(job_.get(), JobObjectBasicAccountingInformation, &accounting,
                                         sizeof accounting, nullptr) &&
               accounting.ActiveProcesses > 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(kPollInterval);
        job_.reset();
    }
    process_.reset();
    if (!profile_.empty()) RemoveDirectoryTree(profile_);
    profile_.clear();
}

}  // namespace browser

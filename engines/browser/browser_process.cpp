#include "engines/browser/browser_process.h"

#include <bcrypt.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdint>
#include <cwchar>
#include <thread>

#include "engines/common/utf.h"

namespace browser {
namespace {

constexpr DWORD kWatchdogTimeoutMs = 10000;
constexpr DWORD kExitTimeoutMs = 5000;
constexpr auto kPollInterval = std::chrono::milliseconds(25);

// What SHGetKnownFolderPath hands out.
void FreeTaskMemory(void* block) { CoTaskMemFree(block); }
using TaskMemoryString = unique_any<PWSTR, FreeTaskMemory>;

template <typename F>
F WineFunction(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), name)));
}

// One of Wine's own path conversions, found at run time (they exist only under Wine); empty
// elsewhere or for a path it cannot convert. Wine hands the path out on the process heap.
template <typename To, typename From>
std::basic_string<To> WinePath(const char* conversion, const From* path) {
    const auto convert = WineFunction<To*(CDECL*)(const From*)>(conversion);
    const HeapBlock converted(convert ? convert(path) : nullptr);
    return converted ? std::basic_string<To>(static_cast<const To*>(converted.get())) : std::basic_string<To>();
}

std::wstring DosPathOf(const std::string& unixPath) {
    return WinePath<wchar_t>("wine_get_dos_file_name", unixPath.c_str());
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

// Runs the host's browser in a process group of its own, its protocol on a connection to this
// process (descriptors 3 and 4), and ends that group, then removes a temporary profile, when its
// watch connection to this process closes (this process ended, however, or stopped the browser) or
// the browser ends. Each connection first says what it is for and the secret from the
// environment. The browser closes by itself once its protocol link closes, saving cookies and
// storage: it gets 3 s for that before its group is ended. A browser of the profile that is still
// ending (the one stopped just before) is waited for: a browser started beside it would hand its
// pages to it and leave.
// Arguments: this process's port, the profile, "remove" or "keep", browser, its flags.
constexpr const wchar_t* kWatchdogScript =
    LR"script(exec 3<>"/dev/tcp/127.0.0.1/$1" 5<>"/dev/tcp/127.0.0.1/$1" || exit 1
printf 'protocol %s\n' "$QUILLORA_LINK_SECRET" >&3
printf 'watch %s\n' "$QUILLORA_LINK_SECRET" >&5
unset QUILLORA_LINK_SECRET
profile=$2
ending=$3
shift 3
for _ in $(seq 200); do
  owner=$(readlink "$profile/SingletonLock" 2>/dev/null) || break
  kill -0 "${owner##*-}" 2>/dev/null || break
  sleep 0.05
done
[ "$(id -u)" = 0 ] && set -- "$@" --no-sandbox
setsid "$@" </dev/null >/dev/null 2>&1 4>&3 5>&- &
browser=$!
exec 3>&-
cat <&5 >/dev/null &
link=$!
exec 5>&-
wait -n "$browser" "$link"
kill "$link" 2>/dev/null
for _ in $(seq 60); do kill -0 "$browser" 2>/dev/null || break; sleep 0.05; done
kill -TERM -- "-$browser" 2>/dev/null
for _ in $(seq 40); do kill -0 -- "-$browser" 2>/dev/null || break; sleep 0.05; done
kill -KILL -- "-$browser" 2>/dev/null
wait "$browser"
[ "$ending" = keep ] || rm -rf -- "$profile")script";

// A process's attribute list with room for `count` attributes.
class ProcThreadAttributes {
public:
    explicit ProcThreadAttributes(DWORD count) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, count, 0, &size);
        block_.reset(HeapAlloc(GetProcessHeap(), 0, size));
        if (block_ && !InitializeProcThreadAttributeList(get(), count, 0, &size)) block_.reset();
    }
    ProcThreadAttributes(const ProcThreadAttributes&) = delete;
    ProcThreadAttributes& operator=(const ProcThreadAttributes&) = delete;
    ~ProcThreadAttributes() {
        if (block_) DeleteProcThreadAttributeList(get());
    }
    explicit operator bool() const { return static_cast<bool>(block_); }
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return static_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(block_.get()); }

private:
    HeapBlock block_;
};

// A handle's value as the browser reads it from its command line.
std::wstring HandleNumber(HANDLE handle) { return std::to_wstring(reinterpret_cast<std::uintptr_t>(handle)); }

// A ratio as the browser reads it: the shortest decimal (the C runtime's locale writes a point).
std::wstring RatioText(float ratio) {
    wchar_t text[32] = {};
    _snwprintf(text, 31, L"%g", static_cast<double>(ratio));
    return text;
}

void CloseFind(HANDLE search) { FindClose(search); }
using FindHandle = unique_any<HANDLE, CloseFind>;

// A search of a folder's entries, empty when nothing matches.
FindHandle FindFirst(const std::wstring& pattern, WIN32_FIND_DATAW& entry) {
    const HANDLE search = FindFirstFileW(pattern.c_str(), &entry);
    return FindHandle(search == INVALID_HANDLE_VALUE ? nullptr : search);
}

// A link (a junction, a symbolic link) is removed itself, never followed: what it points to may
// lie outside the profile.
void RemoveWindowsTree(const std::wstring& path) {
    WIN32_FIND_DATAW entry;
    const FindHandle search = FindFirst(path + L"\\*", entry);
    if (search) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring child = path + L"\\" + name;
            const bool directory = entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY;
            if (directory && !(entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                RemoveWindowsTree(child);
            else if (directory)
                RemoveDirectoryW(child.c_str());
            else
                DeleteFileW(child.c_str());
        } while (FindNextFileW(search.get(), &entry));
    }
    RemoveDirectoryW(path.c_str());
}

// Under Wine a host's symbolic link to a folder looks like a plain folder (a host browser's
// profile holds such links): the host's own removal, which never follows one, does it there, and
// runs on by itself (Wine cannot wait for a host process).
void RemoveDirectoryTree(const std::wstring& path) {
    const std::string hostPath = UnderWine() ? HostPathOf(path) : std::string();
    if (hostPath.empty()) return RemoveWindowsTree(path);
    // Quietly: the watchdog of a program that just ended may be removing the same folder.
    std::wstring line =
        CommandLine({L"/bin/sh", L"-c", L"exec rm -rf -- \"$1\" 2>/dev/null", L"rm", engines::Utf8ToUtf16(hostPath)});
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &process))
        return;
    const ProcessHandles started(process);  // closed at once: rm runs on by itself
}

bool ProcessRunning(DWORD id) {
    Handle process(OpenProcess(SYNCHRONIZE, FALSE, id));
    return process && WaitForSingleObject(process.get(), 0) == WAIT_TIMEOUT;
}

// Profiles of programs that ended without removing theirs (on Windows a killed program's job ends
// the browser, but nothing removes its profile) go at the next start.
void RemoveOrphanedProfiles(const std::wstring& temp) {
    WIN32_FIND_DATAW entry;
    const FindHandle search = FindFirst(temp + L"quillora-browser-*", entry);
    if (!search) return;
    do {
        const DWORD owner = wcstoul(entry.cFileName + wcslen(L"quillora-browser-"), nullptr, 10);
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || owner == 0 || ProcessRunning(owner)) continue;
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
            RemoveDirectoryW((temp + entry.cFileName).c_str());
        else
            RemoveDirectoryTree(temp + entry.cFileName);
    } while (FindNextFileW(search.get(), &entry));
}

// The system's folder for temporary files, with its trailing backslash; empty without one.
std::wstring TempFolder() {
    wchar_t temp[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(temp, length);
}

std::wstring MakeProfileDirectory() {
    const std::wstring temp = TempFolder();
    if (temp.empty()) return {};
    static unsigned counter = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring path =
            temp + L"quillora-browser-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter);
        if (CreateDirectoryW(path.c_str(), nullptr)) return path;
    }
    return {};
}

}  // namespace

std::string HostPathOf(const std::wstring& path) { return WinePath<char>("wine_get_unix_file_name", path.c_str()); }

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
    if (UnderWine())
        for (const wchar_t* path :
             {L"/usr/bin/chromium", L"/usr/bin/chromium-browser", L"/snap/bin/chromium", L"/usr/bin/google-chrome",
              L"/usr/bin/google-chrome-stable", L"/usr/bin/microsoft-edge", L"/usr/bin/microsoft-edge-stable"})
            if (FindOnHost(search, path)) return search;
    return search;
}

float SystemPixelRatio() {
    const WindowDC screen(nullptr);
    const int dpi = screen.get() ? GetDeviceCaps(screen.get(), LOGPIXELSX) : 0;
    return dpi > 0 ? static_cast<float>(dpi) / USER_DEFAULT_SCREEN_DPI : 1.0f;
}

std::wstring DefaultProfileFolder() {
    PWSTR local = nullptr;
    const HRESULT found = SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_CREATE, nullptr, &local);
    const TaskMemoryString owned(local);
    if (FAILED(found) || !owned) return {};
    return std::wstring(owned.get()) + L"\\Quillora\\Browser Profile";
}

std::wstring BrowserProcess::HoldLastingProfile(const std::wstring& chosen) {
    const std::wstring folder = chosen.empty() ? DefaultProfileFolder() : chosen;
    if (folder.empty()) return {};
    if (folder == held_) return held_;
    lock_.reset();
    held_.clear();
    const int made = SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    if (made != ERROR_SUCCESS && made != ERROR_ALREADY_EXISTS && made != ERROR_FILE_EXISTS) return {};
    // Open without sharing for as long as this process uses it: another process cannot.
    const HANDLE lock = CreateFileW((folder + L"\\quillora.lock").c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (lock == INVALID_HANDLE_VALUE) return {};
    lock_.reset(lock);
    held_ = folder;
    return held_;
}

std::unique_ptr<Stream> BrowserProcess::Start(const BrowserSearch& browser, Wire wire,
                                              const std::wstring& profileFolder, float pixelRatio) {
    Stop();
    if (const std::wstring temp = TempFolder(); !temp.empty()) RemoveOrphanedProfiles(temp);
    profile_ = HoldLastingProfile(profileFolder);
    lasting_ = !profile_.empty();
    if (!lasting_) profile_ = MakeProfileDirectory();
    // An empty path would send the browser to the user's own profile.
    if (profile_.empty()) return nullptr;
    const std::wstring profileArgument = browser.hostProgram ? engines::Utf8ToUtf16(HostPathOf(profile_)) : profile_;
    if (profileArgument.empty()) return nullptr;
    std::vector<std::wstring> flags = {
        wire == Wire::Cbor ? L"--remote-debugging-pipe=cbor" : L"--remote-debugging-pipe",
        L"--headless=new",
        L"--user-data-dir=" + profileArgument,
        L"--no-first-run",
        L"--no-default-browser-check",
        L"--disable-extensions",
        L"--disable-background-networking",
        L"--disable-component-update",
        L"--disable-sync",
        L"--disable-default-apps",
        L"--disable-gpu",
        // The host's routine decides about every window a page opens; the browser blocks none of them.
        L"--disable-popup-blocking",
        // Renderers no page of ours uses: the spare one kept warm for the next site, and the one of
        // the address bar's popups, which the browser prepares even when headless.
        L"--disable-features=SpareRendererForSitePerProcess,WebUIOmniboxPopup,WebUIOmniboxAimPopup",
        L"about:blank",
    };
    // Screencast frames come at the browser's own scale, whatever scale a page is emulated at.
    if (pixelRatio != 1.0f) flags.insert(flags.begin() + 1, L"--force-device-scale-factor=" + RatioText(pixelRatio));
    auto link = browser.hostProgram ? StartHostProgram(browser, flags) : StartWindowsProgram(browser, flags);
    if (!link) Stop();
    return link;
}

std::string MakeSecret() {
    unsigned char random[16];
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return {};
    std::string hex;
    for (unsigned char byte : random) {
        constexpr char kDigits[] = "0123456789abcdef";
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 15];
    }
    return hex;
}

namespace {

// This process's environment with one more variable, as CreateProcessW takes it.
std::wstring EnvironmentWith(const std::wstring& assignment) {
    std::wstring block;
    if (const EnvironmentStrings strings(GetEnvironmentStringsW()); strings)
        for (const wchar_t* entry = strings.get(); *entry; entry += wcslen(entry) + 1)
            block.append(entry).push_back(L'\0');
    block.append(assignment).push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

bool WaitReadable(SOCKET socket, std::chrono::steady_clock::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket, &readable);
    timeval wait{static_cast<long>(left.count() / 1000000), static_cast<long>(left.count() % 1000000)};
    return select(0, &readable, nullptr, nullptr, &wait) == 1;
}

// The first line a connection sends, byte by byte so that nothing after it is taken.
std::string FirstLine(SOCKET socket, std::chrono::steady_clock::time_point deadline) {
    constexpr std::size_t kLongest = 128;
    std::string line;
    char byte = 0;
    while (line.size() < kLongest && WaitReadable(socket, deadline) && recv(socket, &byte, 1, 0) == 1) {
        if (byte == '\n') return line;
        line += byte;
    }
    return {};
}

}  // namespace

std::unique_ptr<Stream> BrowserProcess::StartHostProgram(const BrowserSearch& browser,
                                                         const std::vector<std::wstring>& flags) {
    if (!winsock_.Start()) return nullptr;
    // The watchdog proves itself with it: only processes of this user can read its environment.
    const std::string secret = MakeSecret();
    const Listener listener = ListenOnLoopback(SOMAXCONN);
    if (secret.empty() || !listener.socket) return nullptr;

    std::vector<std::wstring> arguments = {L"/bin/bash",
                                           L"-c",
                                           kWatchdogScript,
                                           L"quillora-browser",
                                           std::to_wstring(listener.port),
                                           engines::Utf8ToUtf16(HostPathOf(profile_)),
                                           lasting_ ? L"keep" : L"remove",
                                           browser.executable};
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    std::wstring line = CommandLine(arguments);
    std::wstring environment = EnvironmentWith(L"QUILLORA_LINK_SECRET=" + engines::Utf8ToUtf16(secret));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, environment.data(),
                        nullptr, &startup, &process))
        return nullptr;
    const ProcessHandles started(process);  // closed at once: the watchdog runs on by itself

    // The watchdog connects twice, each time saying what for and the secret; anyone else who
    // connects meanwhile is shut out, and the listener goes as soon as both have come.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWatchdogTimeoutMs);
    Socket protocol;
    Socket watch;
    while ((!protocol || !watch) && WaitReadable(listener.socket.get(), deadline)) {
        Socket connection(accept(listener.socket.get(), nullptr, nullptr));
        if (!connection) continue;
        const std::string said = FirstLine(connection.get(), deadline);
        if (said == "protocol " + secret && !protocol)
            protocol = std::move(connection);
        else if (said == "watch " + secret && !watch)
            watch = std::move(connection);
    }
    if (!watch) return nullptr;
    watched_ = true;
    if (!protocol) return nullptr;
    return std::make_unique<SocketStream>(std::move(protocol), std::move(watch));
}

std::unique_ptr<Stream> BrowserProcess::StartWindowsProgram(const BrowserSearch& browser,
                                                            std::vector<std::wstring> flags) {
    job_.reset(CreateJobObjectW(nullptr, nullptr));
    if (!job_) return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job_.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) return nullptr;

    // Two pipes: the browser reads commands from one and writes to the other. Only its own two
    // ends are inheritable, and only they are handed down.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE raw[4] = {};
    if (!CreatePipe(&raw[0], &raw[1], &inheritable, 0)) return nullptr;
    Handle childReads(raw[0]), weWrite(raw[1]);
    if (!CreatePipe(&raw[2], &raw[3], &inheritable, 0)) return nullptr;
    Handle weRead(raw[2]), childWrites(raw[3]);
    if (!SetHandleInformation(weWrite.get(), HANDLE_FLAG_INHERIT, 0) ||
        !SetHandleInformation(weRead.get(), HANDLE_FLAG_INHERIT, 0))
        return nullptr;
    HANDLE inherited[] = {childReads.get(), childWrites.get()};
    ProcThreadAttributes attributes(1);
    if (!attributes || !UpdateProcThreadAttribute(attributes.get(), 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                  sizeof inherited, nullptr, nullptr))
        return nullptr;
    flags.insert(flags.begin() + 1, L"--remote-debugging-io-pipes=" + HandleNumber(childReads.get()) + L"," +
                                        HandleNumber(childWrites.get()));

    std::vector<std::wstring> arguments = {browser.executable};
    arguments.insert(arguments.end(), flags.begin(), flags.end());
    std::wstring line = CommandLine(arguments);
    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    startup.lpAttributeList = attributes.get();
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(browser.executable.c_str(), line.data(), nullptr, nullptr, TRUE,
                        CREATE_SUSPENDED | CREATE_NO_WINDOW | EXTENDED_STARTUPINFO_PRESENT, nullptr, nullptr,
                        &startup.StartupInfo, &process))
        return nullptr;
    ProcessHandles started(process);
    const Handle thread = std::move(started.thread);
    process_ = std::move(started.process);
    if (!AssignProcessToJobObject(job_.get(), process_.get())) {
        TerminateProcess(process_.get(), 1);
        return nullptr;
    }
    HANDLE job = nullptr;
    if (ResumeThread(thread.get()) == static_cast<DWORD>(-1) ||
        !DuplicateHandle(GetCurrentProcess(), job_.get(), GetCurrentProcess(), &job, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return nullptr;
    return std::make_unique<PipeStream>(std::move(weRead), std::move(weWrite), Handle(job));
}

void BrowserProcess::Stop() {
    if (watched_) {
        // The watchdog ends the browser and removes the profile itself once its link closes.
        watched_ = false;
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
    if (!profile_.empty() && !lasting_) RemoveDirectoryTree(profile_);
    profile_.clear();
}

}  // namespace browser

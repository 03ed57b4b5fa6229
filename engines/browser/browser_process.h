// Finding the Chromium-family browser on the machine and running it headless for the engine.
#pragma once

#include <windows.h>
#include <winsock2.h>

#include <string>
#include <vector>

#include "webview/handles.h"

namespace browser {

bool UnderWine();
// Under Wine, the host system's path of a Windows path; empty elsewhere or when it has none.
std::string HostPathOf(const std::wstring& path);

struct BrowserSearch {
    std::wstring executable;           // empty when none was found
    bool hostProgram = false;          // a program of the host system, started by its Unix path under Wine
    std::vector<std::wstring> looked;  // every place looked, in order
};

// QUILLORA_BROWSER when set (and then only it), else Edge and Chrome as Windows registers and
// installs them, or under Wine the host system's Chromium, Chrome or Edge.
BrowserSearch FindBrowser();

using Socket = unique_any<SOCKET, closesocket, INVALID_SOCKET>;
using Handle = unique_any<HANDLE, CloseHandle>;

// One run of the browser with a fresh temporary profile. Stopping it, or the end of this process
// however it comes, ends the browser and removes the profile.
class BrowserProcess {
public:
    BrowserProcess() = default;
    BrowserProcess(const BrowserProcess&) = delete;
    BrowserProcess& operator=(const BrowserProcess&) = delete;
    ~BrowserProcess() { Stop(); }

    // Starts the browser and waits (bounded) for its DevTools endpoint.
    bool Start(const BrowserSearch& browser);
    void Stop();

    int port() const { return port_; }
    const std::string& endpointPath() const { return endpointPath_; }
    const std::wstring& profile() const { return profile_; }

private:
    bool StartHostProgram(const BrowserSearch& browser, const std::vector<std::wstring>& flags);
    bool StartWindowsProgram(const BrowserSearch& browser, const std::vector<std::wstring>& flags);
    bool WaitForEndpoint();

    std::wstring profile_;
    int port_ = 0;
    std::string endpointPath_;
    // Windows: a job that kills the browser when its last handle closes.
    Handle job_;
    Handle process_;
    // Wine: the link to the watchdog that runs the host's browser; closing it ends the browser.
    Socket watchdogLink_;
};

}  // namespace browser

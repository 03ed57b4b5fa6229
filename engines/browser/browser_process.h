// Finding the Chromium-family browser on the machine and running it headless for the engine.
#pragma once

#include <windows.h>
#include <winsock2.h>

#include <memory>
#include <string>
#include <vector>

#include "engines/browser/transport.h"

namespace browser {

bool UnderWine();
// Under Wine, the host system's path of a Windows path; empty elsewhere or when it has none.
std::string HostPathOf(const std::wstring& path);
// 128 bits from the system's random generator, as hex; empty when it gives none.
std::string MakeSecret();

struct BrowserSearch {
    std::wstring executable;           // empty when none was found
    bool hostProgram = false;          // a program of the host system, started by its Unix path under Wine
    std::vector<std::wstring> looked;  // every place looked, in order
};

// QUILLORA_BROWSER when set (and then only it), else Edge and Chrome as Windows registers and
// installs them, and last, under Wine, the host system's Chromium, Chrome or Edge.
BrowserSearch FindBrowser();

// The device pixels per CSS pixel of the system's DPI, as this process sees it (1 for a process
// that is not DPI-aware).
float SystemPixelRatio();

// The folder the browser keeps what lasts in (storage, cookies, cache) unless the host chooses
// another: Quillora's own in the user's local application data. Empty when the system has none.
std::wstring DefaultProfileFolder();

// One run of the browser. Its profile is the lasting one, held by this process alone; a second
// process that finds it held gets a fresh temporary profile instead. Stopping the browser, or the
// end of this process however it comes, ends it and removes a temporary profile.
class BrowserProcess {
public:
    BrowserProcess() = default;
    BrowserProcess(const BrowserProcess&) = delete;
    BrowserProcess& operator=(const BrowserProcess&) = delete;
    ~BrowserProcess() { Stop(); }

    // Starts the browser with the protocol on a private link in the given form, and returns the
    // link; null when the browser could not be started. Its lasting profile is `profileFolder`
    // (empty: the default). The browser draws its pages' frames at `pixelRatio` device pixels per
    // CSS pixel.
    std::unique_ptr<Stream> Start(const BrowserSearch& browser, Wire wire, const std::wstring& profileFolder,
                                  float pixelRatio);
    void Stop();

    const std::wstring& profile() const { return profile_; }

private:
    // The lasting profile, held for this process from now on; empty when another process holds
    // it or it cannot be made.
    std::wstring HoldLastingProfile(const std::wstring& folder);

    std::unique_ptr<Stream> StartHostProgram(const BrowserSearch& browser, const std::vector<std::wstring>& flags);
    std::unique_ptr<Stream> StartWindowsProgram(const BrowserSearch& browser, std::vector<std::wstring> flags);

    std::wstring profile_;
    bool lasting_ = false;  // profile_ is the lasting one: it stays when the browser stops
    std::wstring held_;     // the lasting profile this process holds
    Handle lock_;           // held_'s lock file, open without sharing while this process holds it
    Winsock winsock_;       // before the sockets: it outlives them
    // Windows: a job that kills the browser when its last handle closes.
    Handle job_;
    Handle process_;
    // Wine: the watchdog that runs the host's browser holds the profile; the link to it, which
    // ends the browser when it closes, belongs to the stream.
    bool watched_ = false;
};

}  // namespace browser

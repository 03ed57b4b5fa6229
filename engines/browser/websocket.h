// A WebSocket client over WinHTTP: text messages to and from the browser's DevTools endpoint.
//
// One thread receives while any thread sends; sends are serialized here.
#pragma once

#include <windows.h>
#include <winhttp.h>

#include <mutex>
#include <string>

#include "webview/handles.h"

namespace browser {

using InternetHandle = unique_any<HINTERNET, WinHttpCloseHandle>;

class WebSocket {
public:
    // Opens ws://127.0.0.1:port/path; false when the endpoint does not upgrade.
    bool Open(int port, const std::string& path);
    bool Send(const std::string& text);
    // Waits for the next whole text message; false once the connection is closed or broken, or
    // when a message would exceed kMaxMessageBytes.
    bool Receive(std::string& message);
    static constexpr std::size_t kMaxMessageBytes = 64u << 20;

private:
    InternetHandle session_;
    InternetHandle connection_;
    InternetHandle socket_;
    std::mutex sending_;
};

}  // namespace browser

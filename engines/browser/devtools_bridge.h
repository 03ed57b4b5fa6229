// The developer tools of one page, without a port of the browser's and without starting it again:
// a listener of the engine's own on the loopback, open only while the tools are, whose every
// address begins with an unguessable token. It serves the tools' own files, read from the
// browser's bundle through a page of the tools' origin, and relays the tools' one WebSocket to a
// session of its own on the page's target, over the private link.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "engines/browser/json.h"
#include "engines/browser/session.h"
#include "engines/browser/transport.h"

namespace browser {

class Browser;
class WebSocketEnd;

class DevtoolsBridge : public std::enable_shared_from_this<DevtoolsBridge> {
public:
    // Listens for the tools of the page `target`; null when no listener could be made.
    static std::shared_ptr<DevtoolsBridge> Open(Browser& browser, const std::string& target);
    DevtoolsBridge(const DevtoolsBridge&) = delete;
    DevtoolsBridge& operator=(const DevtoolsBridge&) = delete;
    ~DevtoolsBridge();

    // The tools' page, for the system's browser to open.
    const std::string& address() const { return address_; }
    // False once the tools closed (or were never connected and the bridge was closed).
    bool open() const { return !closed_; }
    // Stops listening, ends the tools' connection and the sessions it made.
    void Close();

private:
    DevtoolsBridge(Browser& browser, std::string target) : browser_(browser), target_(std::move(target)) {}
    void Listen(SOCKET listener);
    void Serve(Socket client);
    void ServeFile(SOCKET client, const std::string& file);
    void Relay(Socket client, const std::string& key);
    std::shared_ptr<Session> FilesPage();
    // Sends one WebSocket message (text) to the tools; false once their connection is gone.
    bool SendToTools(const std::string& text);

    Browser& browser_;
    const std::string target_;
    std::string token_;
    std::string address_;
    Socket listener_;
    std::atomic<bool> closed_{false};

    std::mutex lock_;
    std::shared_ptr<WebSocketEnd> tools_;    // the relayed WebSocket, read and closed by its thread
    std::shared_ptr<Session> toolsSession_;  // on the page's target
    std::shared_ptr<Session> filesPage_;     // a page of the tools' origin
    std::mutex filesLock_;                   // held while the files' page is made
};

}  // namespace browser

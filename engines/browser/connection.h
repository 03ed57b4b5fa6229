// The DevTools protocol over one WebSocket: commands with ids, their replies, and events.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "engines/browser/json.h"
#include "engines/browser/websocket.h"

namespace browser {

class Connection {
public:
    // A command's result, or null when the command failed or the connection ended first.
    // Runs on the thread that reads the connection.
    using Reply = std::function<void(const Json* result)>;
    // Every message that is not a reply: events, and anything unknown.
    using EventSink = std::function<void(const Json& message)>;

    bool Open(int port, const std::string& path);
    // Reads until the connection ends; then answers every waiting command with null.
    void Run(const EventSink& sink);

    // Sends a command (to a page's session when `session` is not empty); false without a
    // connection, and then the reply is never called.
    bool Send(const std::string& method, Json params, const std::string& session = {}, Reply reply = {});
    // Sends a command and waits at most `timeoutMs` for its result; none while the page is held.
    std::optional<Json> Call(const std::string& method, Json params, const std::string& session, DWORD timeoutMs);
    // A page is held until the view answers it (a dialog, a paused request) and answers nothing
    // meanwhile: calls waiting on its session answer null at once, and new ones at once too.
    void Hold(const std::string& session);
    void Release(const std::string& session);

private:
    struct Waiting {
        Reply reply;
        std::string session;
        bool call = false;  // a thread waits for it
    };
    bool SendCommand(const std::string& method, Json params, const std::string& session, Waiting waiting);
    void Answer(std::int64_t id, const Json* result);

    std::mutex lock_;
    std::shared_ptr<WebSocket> socket_;
    std::int64_t nextId_ = 1;
    std::map<std::int64_t, Waiting> waiting_;
    std::map<std::string, int> held_;  // sessions and how many answers they wait for
};

}  // namespace browser

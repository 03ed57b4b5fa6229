// One target's session with the browser: its id and the commands sent to it. Sessions are opened
// by the connection, which hands each its messages and ends it when its target goes (or the link
// does): its waiting commands are then answered with null at once, and it sends nothing more. A
// view holds the session of its page; the browser's own target has a session with an empty id,
// never ended.
#pragma once

#include <windows.h>

#include <atomic>
#include <optional>
#include <string>

#include "engines/browser/connection.h"

namespace browser {

class Session {
public:
    // How long a call waits for the browser's answer.
    static constexpr DWORD kCallTimeoutMs = 3000;

    Session(Connection& connection, std::string id, std::string target)
        : connection_(connection), id_(std::move(id)), target_(std::move(target)) {}

    const std::string& id() const { return id_; }
    const std::string& target() const { return target_; }

    // Without waiting; false without a link or once ended (and then the reply is never called).
    bool Send(const std::string& method, Json params, Connection::Reply reply = {}) {
        return !ended_ && connection_.Send(method, std::move(params), id_, std::move(reply));
    }
    bool SendForMessage(const std::string& method, Json params, Connection::MessageReply reply) {
        return !ended_ && connection_.SendForMessage(method, std::move(params), id_, std::move(reply));
    }
    // Waits (bounded) for the result; none without one, or while the page is held.
    std::optional<Json> Call(const std::string& method, Json params, DWORD timeoutMs = kCallTimeoutMs) {
        if (ended_) return std::nullopt;
        return connection_.Call(method, std::move(params), id_, timeoutMs);
    }
    // Whether this session's commands can still be answered: it has not ended and the link is up.
    bool linked() { return !ended_ && connection_.linked(); }
    // The page waits for the view (a dialog, a paused request) and answers nothing meanwhile.
    void Hold() { connection_.Hold(id_); }
    void Release() { connection_.Release(id_); }

private:
    friend class Connection;

    Connection& connection_;
    const std::string id_;
    const std::string target_;
    std::atomic<bool> ended_{false};
};

}  // namespace browser

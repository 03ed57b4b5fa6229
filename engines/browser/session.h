// One target's session with the browser: its id and the commands sent to it. A view holds the
// session of its page; the browser's own target has a session with an empty id.
#pragma once

#include <windows.h>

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

    // Without waiting; false without a link (and then the reply is never called).
    bool Send(const std::string& method, Json params, Connection::Reply reply = {}) {
        return connection_.Send(method, std::move(params), id_, std::move(reply));
    }
    bool SendForMessage(const std::string& method, Json params, Connection::MessageReply reply) {
        return connection_.SendForMessage(method, std::move(params), id_, std::move(reply));
    }
    // Waits (bounded) for the result; none without one, or while the page is held.
    std::optional<Json> Call(const std::string& method, Json params, DWORD timeoutMs = kCallTimeoutMs) {
        return connection_.Call(method, std::move(params), id_, timeoutMs);
    }
    // Whether the link this session's commands go over is up.
    bool linked() { return connection_.linked(); }
    // The page waits for the view (a dialog, a paused request) and answers nothing meanwhile.
    void Hold() { connection_.Hold(id_); }
    void Release() { connection_.Release(id_); }

private:
    Connection& connection_;
    const std::string id_;
    const std::string target_;
};

}  // namespace browser

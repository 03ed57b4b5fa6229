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
#include <utility>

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
    // The page waits for the view (a dialog, a paused request) and answers nothing meanwhile:
    // while a hold lasts, calls waiting on this session answer null at once, and new ones too.
    // The hold ends with its last owner, however the view's answer went (or was never given).
    class Hold {
    public:
        Hold(Hold&& other) noexcept
            : connection_(std::exchange(other.connection_, nullptr)), id_(std::move(other.id_)) {}
        Hold& operator=(Hold&&) = delete;
        Hold(const Hold&) = delete;
        ~Hold() {
            if (connection_) connection_->Release(id_);
        }

    private:
        friend class Session;
        Hold(Connection& connection, const std::string& id) : connection_(&connection), id_(id) { connection.Hold(id); }
        Connection* connection_;
        std::string id_;
    };
    Hold HoldPage() { return Hold(connection_, id_); }

private:
    friend class Connection;

    Connection& connection_;
    const std::string id_;
    const std::string target_;
    std::atomic<bool> ended_{false};
};

}  // namespace browser

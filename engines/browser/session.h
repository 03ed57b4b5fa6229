// One target's session with the browser: its id, the commands sent to it that wait for answers,
// and the handlers that hear its messages. Sessions are opened by the connection, which hands each
// its answers and events on the thread that reads the link. A session ends on that thread alone:
// when its target goes (detached, crashed, closed) or the link does; what waits for its answers is
// then answered with null at once, and it sends nothing more. A view that lets its session go
// (Leave) hears nothing more of it at once, and what waited is still answered on the reader's
// thread. A view holds the session of its page; the browser's own target has a session with an
// empty id, never ended.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engines/browser/json.h"
#include "engines/browser/message.h"

namespace browser {

class Connection;

class Session : public std::enable_shared_from_this<Session> {
public:
    // How long a call waits for the browser's answer.
    static constexpr DWORD kCallTimeoutMs = 3000;

    // A command's result, or null when the command failed, its time ran out or the session ended
    // first. Runs on the thread that reads the link.
    using Reply = std::function<void(const Json* result)>;
    // The whole answer, for a result with binary fields; null as above.
    using MessageReply = std::function<void(Message* answer)>;
    // What the session's owner hears on the thread that reads the link: each message of the
    // session, and its end when its target went (detached, crashed or closed), not when the link
    // did nor when the owner let it go.
    struct Handlers {
        std::function<void(const std::shared_ptr<Session>& session, Message& message)> message;
        std::function<void(const std::string& session)> ended;
    };

    Session(Connection& connection, std::string id, std::string target, Handlers handlers = {})
        : connection_(connection), id_(std::move(id)), target_(std::move(target)), handlers_(std::move(handlers)) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    const std::string& id() const { return id_; }
    const std::string& target() const { return target_; }

    // Without waiting; false without a link or once ended (and then the reply is never called).
    bool Send(const std::string& method, Json params, Reply reply = {});
    bool SendForMessage(const std::string& method, Json params, MessageReply reply);
    // Waits (bounded) for the result; none without one, or while the page is held.
    std::optional<Json> Call(const std::string& method, Json params, DWORD timeoutMs = kCallTimeoutMs);
    // Whether this session's commands can still be answered: it has not ended and the link is up.
    bool linked();
    // The owner lets the session go (any thread): it sends and hears nothing more from now on;
    // what waits for its answers is answered on the reader's thread.
    void Leave();
    // How many commands wait for an answer.
    std::size_t waitingCount();
    // Neither ended nor let go.
    bool open();

    // The page waits for the view (a dialog, a paused request) and answers nothing meanwhile:
    // while a hold lasts, calls waiting on this session answer null at once, and new ones too.
    // The hold ends with its last owner, however the view's answer went (or was never given).
    class Hold {
    public:
        Hold(Hold&& other) noexcept = default;
        Hold& operator=(Hold&&) = delete;
        Hold(const Hold&) = delete;
        ~Hold() {
            if (session_) session_->Release();
        }

    private:
        friend class Session;
        explicit Hold(std::shared_ptr<Session> session) : session_(std::move(session)) { session_->Take(); }
        std::shared_ptr<Session> session_;
    };
    Hold HoldPage() { return Hold(shared_from_this()); }

private:
    friend class Connection;
    struct Waiting {
        MessageReply reply;
        bool call = false;  // a thread waits for it
    };

    // Under the connection's lock, before the command with `id` is written: false when the
    // session takes no more commands (ended, let go, or held for a call).
    bool Register(std::int64_t id, Waiting waiting);
    // The reader's thread: the answer to `id`; false when nothing here waits for it.
    bool Answer(std::int64_t id, Message* answer);
    // The reader's thread: an event of the session, to its owner; false when it heard nothing
    // (the session ended, or its owner let it go).
    bool Deliver(Message& message);
    // The reader's thread: the target or the link went; every waiting command is answered with
    // null, and the owner told of the target's end (`told`) unless it let the session go.
    void End(bool told);
    // The reader's thread: the link went under the browser's own session, which lasts for the
    // next; every waiting command is answered with null.
    void Fail();
    // Answers with null every command that waits, and lets the page's holds go; when the session
    // `end`s, it hears nothing more, and its handlers are handed back.
    Handlers Drain(bool end);
    // Whether the owner let the session go and nothing waits any longer: the connection forgets it.
    bool Spent();
    void Forget(std::int64_t id);
    void Take();
    void Release();

    Connection& connection_;
    const std::string id_;
    const std::string target_;

    std::mutex lock_;
    Handlers handlers_;
    std::map<std::int64_t, Waiting> waiting_;
    int held_ = 0;  // how many answers of the view the page waits for
    bool ended_ = false;
    bool left_ = false;
};

}  // namespace browser

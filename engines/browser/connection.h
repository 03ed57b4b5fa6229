// The DevTools protocol over the private link: the one owner of command ids, of the sessions (each
// owning the calls that wait for its answers), and of the browser's liveness.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engines/browser/json.h"
#include "engines/browser/message.h"
#include "engines/browser/session.h"
#include "engines/browser/transport.h"

namespace browser {

class Connection {
public:
    // Every message that is not an answer nor a session's: the browser's own events, and anything
    // unknown.
    using EventSink = std::function<void(Message& message)>;

    Connection() = default;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    enum class Ended { Closed, Hung, OtherWire };
    // Reads the link until it ends, or until the browser stops answering; then ends every session,
    // answering what waits with null. `opened` runs once the browser has answered its first command.
    Ended Run(Transport& transport, const std::function<void()>& opened, const EventSink& sink);

    // The browser's own target, for what concerns no page.
    Session& browserSession() { return *browser_; }
    // The session `id` on the attached `target`, its messages to `handlers` until it ends. Null
    // without a link.
    std::shared_ptr<Session> Open(const std::string& id, const std::string& target, Session::Handlers handlers);
    // The reader's thread: the target of session `id` went. What waits for its answers is answered
    // with null at once, and its handlers hear nothing more but their `ended`.
    void EndSession(const std::string& id);
    // The open session on `target`; empty without one.
    std::string SessionOn(const std::string& target);
    // The reader's thread: a message of the browser's own that concerns session `id` (a window its
    // page opened), to the session's owner; false when no open session heard it.
    bool DeliverTo(const std::string& id, Message& message);

    // Ends the link from this side; Run returns.
    void End();
    // How many commands wait for an answer, in every session (the liveness question included).
    std::size_t waitingCount();
    // Whether a link to the browser is up: false from the moment the link ended, before the
    // commands that waited are answered with nothing.
    bool linked();

    // A browser that has sent nothing for this long is asked whether it still answers; one that
    // does not answer within kHungAfter is ended and started again.
    static constexpr auto kQuietAfter = std::chrono::seconds(2);
    static constexpr auto kHungAfter = std::chrono::seconds(5);
    // The browser's first answer may take this long (a cold start on a busy machine).
    static constexpr auto kStartTime = std::chrono::seconds(30);

private:
    friend class Session;
    // Writes `command` to the session's target with a new id, once `session` has registered what
    // waits for its answer; the id, or 0 when it was not sent.
    std::int64_t Write(Session& session, Json command, Session::Waiting waiting);
    // The owner let `session` go: forgotten at once when nothing waits for its answers.
    void Left(Session& session);
    // Answers `id` in the session that waits for it (found by the answer's session, or by asking
    // each when the answer was dropped unread).
    void Answer(std::int64_t id, Message* answer);
    // Hands a session's message to it; false when it is no open session's.
    bool Deliver(Message& message);
    std::shared_ptr<Session> Find(const std::string& id);
    // Asks a quiet browser whether it answers; true while it is alive.
    bool Alive(Transport& transport, const std::atomic<bool>& started);

    std::mutex lock_;
    Transport* transport_ = nullptr;
    std::int64_t nextId_ = 1;
    // Every session by id, the browser's own (the empty id) included.
    const std::shared_ptr<Session> browser_ = std::make_shared<Session>(*this, std::string(), std::string());
    std::map<std::string, std::shared_ptr<Session>> sessions_{{std::string(), browser_}};
    bool asking_ = false;  // the liveness question waits for its answer
    std::chrono::steady_clock::time_point askedAt_;
};

}  // namespace browser

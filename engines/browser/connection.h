// The DevTools protocol over the private link: the one owner of command ids, of the calls that
// wait for answers, and of the browser's liveness.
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
#include "engines/browser/transport.h"

namespace browser {

class Session;

class Connection {
public:
    // A command's result, or null when the command failed, its time ran out or the link ended
    // first. Runs on the thread that reads the link.
    using Reply = std::function<void(const Json* result)>;
    // The whole answer, for a result with binary fields; null as above.
    using MessageReply = std::function<void(Message* answer)>;
    // Every message that is not an answer nor a session's: the browser's own events, and anything
    // unknown.
    using EventSink = std::function<void(Message& message)>;
    // What a session's owner hears on the thread that reads the link: each message of the session,
    // and its end when its target went (detached, crashed or closed), not when the link did.
    struct SessionHandlers {
        std::function<void(const std::shared_ptr<Session>& session, Message& message)> message;
        std::function<void(const std::string& session)> ended;
    };

    enum class Ended { Closed, Hung, OtherWire };
    // Reads the link until it ends, or until the browser stops answering; then answers every
    // waiting command with null. `opened` runs once the browser has answered its first command.
    Ended Run(Transport& transport, const std::function<void()>& opened, const EventSink& sink);

    // The session `id` on the attached `target`, its messages to `handlers` until it ends. Null
    // without a link.
    std::shared_ptr<Session> Open(const std::string& id, const std::string& target, SessionHandlers handlers);
    // Ends the session `id`: what waits for its answers is answered with null at once, and its
    // handlers hear nothing more but their `ended`.
    void EndSession(const std::string& id);
    // The open session on `target`; empty without one.
    std::string SessionOn(const std::string& target);

    // Sends a command (to a page's session when `session` is not empty) without waiting; false
    // without a link, and then the reply is never called.
    bool Send(const std::string& method, Json params, const std::string& session = {}, Reply reply = {});
    bool SendForMessage(const std::string& method, Json params, const std::string& session, MessageReply reply);
    // Sends a command and waits at most `timeoutMs` for its result; none while the page is held.
    std::optional<Json> Call(const std::string& method, Json params, const std::string& session, DWORD timeoutMs);
    // A page is held until the view answers it (a dialog, a paused request) and answers nothing
    // meanwhile: calls waiting on its session answer null at once, and new ones at once too.
    void Hold(const std::string& session);
    void Release(const std::string& session);
    // Ends the link from this side; Run returns.
    void End();
    // How many commands wait for an answer (the liveness question included).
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
    struct Waiting {
        MessageReply reply;
        std::string session;
        bool call = false;  // a thread waits for it
    };
    // The command's id, or 0 when it was not sent.
    std::int64_t SendCommand(const std::string& method, Json params, const std::string& session, Waiting waiting);
    void Answer(std::int64_t id, Message* answer);
    // Forgets a command whose caller stopped waiting.
    void Forget(std::int64_t id);
    // Asks a quiet browser whether it answers; true while it is alive.
    bool Alive(Transport& transport, const std::atomic<bool>& started);
    // Hands a session's message to its handler; false when it is no open session's.
    bool Deliver(Message& message);
    struct OpenSession {
        std::weak_ptr<Session> session;
        std::string target;
        std::shared_ptr<SessionHandlers> handlers;
    };
    // Takes out the open session `id` and what waits for its answers (under the lock); the session
    // is ended.
    std::shared_ptr<SessionHandlers> Close(const std::string& id, std::vector<MessageReply>& unanswered);
    // Takes the replies waiting for the session's answers (only those of calls that block a
    // thread, with `callsOnly`); under lock_.
    void TakeWaiting(const std::string& session, bool callsOnly, std::vector<MessageReply>& taken);

    std::mutex lock_;
    Transport* transport_ = nullptr;
    std::int64_t nextId_ = 1;
    std::map<std::int64_t, Waiting> waiting_;
    std::map<std::string, OpenSession> sessions_;
    std::map<std::string, int> held_;  // sessions and how many answers they wait for
    std::int64_t ping_ = 0;            // the liveness question waiting for its answer
    std::chrono::steady_clock::time_point pingSent_;
};

}  // namespace browser

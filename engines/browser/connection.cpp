/*
 * Runs one DevTools link at a time: Run reads the transport on the calling thread and routes each
 * message. An integer id is an answer to one of our commands, Target.detachedFromTarget ends a
 * session, a message with a sessionId goes to that session, and everything else goes to the sink.
 * A second thread checks liveness on each tick and shuts the transport when the browser stops
 * answering. Open, Write and the answer bookkeeping share sessions_, transport_ and the liveness
 * state under lock_. Open and Write only succeed between Run setting the transport and Run
 * clearing it on exit, when every session but the browser's own is ended.
 */
#include "engines/browser/connection.h"

#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

#include "engine/handles.h"

namespace browser {
namespace {

// How often the liveness thread calls Alive; Alive's limits are seconds long, so they are judged
// to within a quarter second.
constexpr auto kLivenessTick = std::chrono::milliseconds(250);
constexpr const char* kLivenessQuestion = "Browser.getVersion";

// QUILLORA_BROWSER_TRACE=<file> writes the start of every message to and from the browser there;
// the parameters of a proxy's credentials never.
void Trace(const char* direction, const Json& message) {
    // Opened once, at the first traced message, by a static initialiser. An unset variable, or a
    // path that does not fit MAX_PATH (the call then returns the size it needs), leaves tracing
    // off for the life of the process.
    static const Handle file = [] {
        wchar_t path[MAX_PATH];
        const DWORD length = GetEnvironmentVariableW(L"QUILLORA_BROWSER_TRACE", path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return Handle();
        const HANDLE opened = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        return Handle(opened == INVALID_HANDLE_VALUE ? nullptr : opened);
    }();
    if (!file) return;
    constexpr std::size_t kShown = 400;
    // Fetch.continueWithAuth carries the proxy's credentials, so its parameters are replaced by
    // fixed text instead of being cut to kShown characters.
    const bool secret = StringOf(Member(&message, "method")) == "Fetch.continueWithAuth";
    const std::string text = secret ? "{\"method\":\"Fetch.continueWithAuth\",\"params\":\"(not traced)\"}"
                                    : DumpJson(message).substr(0, kShown);
    const std::string line = std::to_string(GetTickCount()) + " " + direction + text + "\n";
    DWORD written = 0;
    WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

Connection::Ended Connection::Run(Transport& transport, const std::function<void()>& opened, const EventSink& sink) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Set before the first command, because Write returns 0 without a transport and the first
        // question would never go out.
        transport_ = &transport;
    }
    // The first answer says the browser is there.
    std::atomic<bool> started{false};
    // A null answer means the link ended unanswered; `opened` then never runs. `started` is atomic
    // because Alive reads it on the liveness thread.
    browser_->SendForMessage(kLivenessQuestion, Json::object(), [&started, opened](Message* answer) {
        if (!answer) return;
        started = true;
        opened();
    });

    std::mutex doneLock;
    std::condition_variable doneSignal;
    bool done = false;
    bool hung = false;
    // Each round waits at most one tick and stops as soon as `done` is set. When Alive returns
    // false, shutting the transport makes Receive return something other than Message, which ends
    // the read loop below.
    std::thread liveness([&] {
        std::unique_lock<std::mutex> lock(doneLock);
        while (!doneSignal.wait_for(lock, kLivenessTick, [&] { return done; })) {
            if (Alive(transport, started)) continue;
            hung = true;
            transport.Shutdown();
            return;
        }
    });

    Ended ended = Ended::Closed;
    Message message;
    for (;;) {
        const Transport::Received received = transport.Receive(message);
        // A message that was read but not kept still has its waiting command answered with null
        // when its id was recovered, so the caller does not wait forever.
        if (received == Transport::Received::Dropped) {
            Trace("<- ", {{"dropped", transport.droppedBytes()}, {"id", transport.droppedId()}});
            if (transport.droppedId() != 0) Answer(transport.droppedId(), nullptr);
            continue;
        }
        if (received != Transport::Received::Message) {
            // Every other result ends the loop; only OtherWire is reported as such, and the rest
            // report Closed unless the liveness thread marked the link hung.
            if (received == Transport::Received::OtherWire) ended = Ended::OtherWire;
            break;
        }
        Trace("<- ", message.value());
        const Json* id = Member(&message.value(), "id");
        if (id && id->is_number_integer())
            Answer(id->get<std::int64_t>(), &message);
        else if (StringOf(Member(&message.value(), "method")) == "Target.detachedFromTarget")
            EndSession(StringOf(Member(Member(&message.value(), "params"), "sessionId")));
        else if (!Deliver(message))
            sink(message);
    }
    {
        // `done` is set under doneLock so the wait's predicate sees it. `hung` is read only after
        // join, because the liveness thread writes it.
        std::lock_guard<std::mutex> lock(doneLock);
        done = true;
    }
    doneSignal.notify_all();
    liveness.join();
    if (hung) ended = Ended::Hung;

    // The sessions are swapped out under the lock so that their End runs without lock_ held. The
    // browser's session is put back under the empty id, and asking_ is cleared, so the next Run
    // starts fresh.
    std::map<std::string, std::shared_ptr<Session>> sessions;
    {
        std::lock_guard<std::mutex> lock(lock_);
        transport_ = nullptr;
        asking_ = false;
        sessions.swap(sessions_);
        sessions_[std::string()] = browser_;
    }
    // The link's end is told to whoever follows the link, not as each session's end; the browser's
    // own session lasts for the next link.
    for (auto& [id, session] : sessions)
        if (session != browser_) session->End(false);
    // The browser's own session outlives the link, but what waits on it, a pending liveness
    // question included, is failed here.
    browser_->Fail();
    return ended;
}

// Three cases. Before the first answer, the browser is alive while something was heard within
// kStartTime. While a question is pending, it is alive while something was heard, or the question
// was asked, under kHungAfter ago. Otherwise, 2 s of quiet starts a question. For example, a
// question asked at t with nothing heard afterwards is judged hung at t+5 s.
bool Connection::Alive(Transport& transport, const std::atomic<bool>& started) {
    const auto now = std::chrono::steady_clock::now();
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!started) return now - transport.lastHeard() < kStartTime;
        if (asking_) return now - transport.lastHeard() < kHungAfter || now - askedAt_ < kHungAfter;
        if (now - transport.lastHeard() < kQuietAfter) return true;
        // The answer itself is what counts: any message sets lastHeard.
        asking_ = true;
        askedAt_ = now;
    }
    // Sent after lock_ is released, because Write takes lock_ itself. Any answer, null included,
    // clears asking_; if the send fails, nothing clears it, and askedAt_ decides after kHungAfter.
    Write(*browser_, {{"method", kLivenessQuestion}, {"params", Json::object()}}, {[this](Message*) {
        std::lock_guard<std::mutex> lock(lock_);
        asking_ = false;
    }});
    return true;
}

std::shared_ptr<Session> Connection::Open(const std::string& id, const std::string& target,
                                          Session::Handlers handlers) {
    std::lock_guard<std::mutex> lock(lock_);
    // The empty id is kept for the browser's own session; an id already in the map is replaced by
    // the new session.
    if (!transport_ || id.empty()) return nullptr;
    auto session = std::make_shared<Session>(*this, id, target, std::move(handlers));
    sessions_[id] = session;
    return session;
}

std::shared_ptr<Session> Connection::Find(const std::string& id) {
    std::lock_guard<std::mutex> lock(lock_);
    const auto found = sessions_.find(id);
    return found == sessions_.end() ? nullptr : found->second;
}

// The session is taken out of the map under the lock and ended outside it; an empty or unknown id
// does nothing.
void Connection::EndSession(const std::string& id) {
    if (id.empty()) return;
    std::shared_ptr<Session> session;
    {
        std::lock_guard<std::mutex> lock(lock_);
        const auto found = sessions_.find(id);
        if (found == sessions_.end()) return;
        session = std::move(found->second);
        sessions_.erase(found);
    }
    session->End(true);
}

void Connection::Left(Session& session) {
    std::lock_guard<std::mutex> lock(lock_);
    const auto found = sessions_.find(session.id());
    // The entry is erased only while it is still this same object, since the id may have been
    // opened again since, and only once the session is Spent.
    if (found != sessions_.end() && found->second.get() == &session && session.Spent()) sessions_.erase(found);
}

std::string Connection::SessionOn(const std::string& target) {
    std::lock_guard<std::mutex> lock(lock_);
    // The browser's own session is skipped; when several match, the first open one in id order
    // wins.
    for (const auto& [id, session] : sessions_)
        if (!id.empty() && session->target() == target && session->open()) return id;
    return {};
}

// A message of a session that is no longer open, or that its owner let go, reaches no one.
bool Connection::Deliver(Message& message) {
    // False sends the message on to the sink; a session that is found counts as delivered whatever
    // it does with the message.
    const std::string id = StringOf(Member(&message.value(), "sessionId"));
    if (id.empty()) return false;
    const std::shared_ptr<Session> session = Find(id);
    if (!session) return false;
    session->Deliver(message);
    return true;
}

bool Connection::DeliverTo(const std::string& id, Message& message) {
    // Unlike Deliver, this reports the session's own answer.
    const std::shared_ptr<Session> session = id.empty() ? nullptr : Find(id);
    return session && session->Deliver(message);
}

// The browser names the session an answer belongs to, as it names it in the command.
void Connection::Answer(std::int64_t id, Message* answer) {
    // With an answer, only the session named by its sessionId is asked (no sessionId means the
    // browser's own). With null, the id's session is unknown, so each session is asked in turn
    // until one claims the id. The sessions are copied out so their Answer runs without lock_
    // held.
    std::vector<std::shared_ptr<Session>> asked;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (answer) {
            const auto found = sessions_.find(StringOf(Member(&answer->value(), "sessionId")));
            if (found != sessions_.end()) asked.push_back(found->second);
        } else {
            for (const auto& [name, session] : sessions_) asked.push_back(session);
        }
    }
    for (const auto& session : asked) {
        if (!session->Answer(id, answer)) continue;
        if (session->Spent()) Left(*session);
        return;
    }
}

std::int64_t Connection::Write(Session& session, Json command, Session::Waiting waiting) {
    if (!session.id().empty()) command["sessionId"] = session.id();
    std::lock_guard<std::mutex> lock(lock_);
    if (!transport_) return 0;
    // Ids start at 1 and only grow under lock_, so 0 never names a command and means not sent. The
    // waiter is registered before Send, so the reader thread always finds it when the answer
    // arrives.
    const std::int64_t id = nextId_++;
    if (!session.Register(id, std::move(waiting))) return 0;
    command["id"] = id;
    Trace("-> ", command);
    if (transport_->Send(command)) return id;
    // A failed send forgets the waiter, so it is never answered.
    session.Forget(id);
    return 0;
}

std::size_t Connection::waitingCount() {
    // The sessions are counted outside lock_, from a copy taken under it.
    std::vector<std::shared_ptr<Session>> sessions;
    {
        std::lock_guard<std::mutex> lock(lock_);
        for (const auto& [id, session] : sessions_) sessions.push_back(session);
    }
    std::size_t count = 0;
    for (const auto& session : sessions) count += session->waitingCount();
    return count;
}

bool Connection::linked() {
    std::lock_guard<std::mutex> lock(lock_);
    return transport_ != nullptr;
}

// Shutdown makes Receive stop, and Run then does all the cleanup.
void Connection::End() {
    std::lock_guard<std::mutex> lock(lock_);
    if (transport_) transport_->Shutdown();
}

}  // namespace browser

#include "engines/browser/connection.h"

#include "engines/browser/session.h"

#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

namespace browser {
namespace {

constexpr auto kLivenessTick = std::chrono::milliseconds(250);
constexpr const char* kLivenessQuestion = "Browser.getVersion";

// QUILLORA_BROWSER_TRACE=<file> writes the start of every message to and from the browser there;
// the parameters of a proxy's credentials never.
void Trace(const char* direction, const Json& message) {
    static HANDLE file = [] {
        wchar_t path[MAX_PATH];
        const DWORD length = GetEnvironmentVariableW(L"QUILLORA_BROWSER_TRACE", path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return INVALID_HANDLE_VALUE;
        return CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }();
    if (file == INVALID_HANDLE_VALUE) return;
    constexpr std::size_t kShown = 400;
    const bool secret = StringOf(Member(&message, "method")) == "Fetch.continueWithAuth";
    const std::string text = secret ? "{\"method\":\"Fetch.continueWithAuth\",\"params\":\"(not traced)\"}"
                                    : DumpJson(message).substr(0, kShown);
    const std::string line = std::to_string(GetTickCount()) + " " + direction + text + "\n";
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

const Json* ResultOf(const Message* answer) {
    if (!answer || Member(&answer->value(), "error")) return nullptr;
    return Member(&answer->value(), "result");
}

}  // namespace

Connection::Ended Connection::Run(Transport& transport, const std::function<void()>& opened, const EventSink& sink) {
    {
        std::lock_guard<std::mutex> lock(lock_);
        transport_ = &transport;
    }
    // The first answer says the browser is there.
    std::atomic<bool> started{false};
    SendCommand(kLivenessQuestion, Json::object(), {},
                Waiting{[&started, opened](Message* answer) {
                            if (!answer) return;
                            started = true;
                            opened();
                        },
                        {},
                        false});

    std::mutex doneLock;
    std::condition_variable doneSignal;
    bool done = false;
    bool hung = false;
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
        if (received == Transport::Received::Dropped) {
            Trace("<- ", {{"dropped", transport.droppedBytes()}, {"id", transport.droppedId()}});
            if (transport.droppedId() != 0) Answer(transport.droppedId(), nullptr);
            continue;
        }
        if (received != Transport::Received::Message) {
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
        std::lock_guard<std::mutex> lock(doneLock);
        done = true;
    }
    doneSignal.notify_all();
    liveness.join();
    if (hung) ended = Ended::Hung;

    std::map<std::int64_t, Waiting> unanswered;
    {
        std::lock_guard<std::mutex> lock(lock_);
        transport_ = nullptr;
        unanswered.swap(waiting_);
        held_.clear();
        ping_ = 0;
        // The link's end is told to whoever follows the link, not as each session's end.
        for (auto& [id, open] : sessions_)
            if (auto session = open.session.lock()) session->ended_ = true;
        sessions_.clear();
    }
    for (auto& [id, waiting] : unanswered)
        if (waiting.reply) waiting.reply(nullptr);
    return ended;
}

bool Connection::Alive(Transport& transport, const std::atomic<bool>& started) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> lock(lock_);
    if (!started) return now - transport.lastHeard() < kStartTime;
    if (ping_ != 0) return now - transport.lastHeard() < kHungAfter || now - pingSent_ < kHungAfter;
    if (now - transport.lastHeard() < kQuietAfter) return true;
    // The answer itself is what counts: any message sets lastHeard.
    ping_ = nextId_++;
    pingSent_ = now;
    const std::int64_t id = ping_;
    waiting_[id] = Waiting{[this, id](Message*) {
                               std::lock_guard<std::mutex> lock(lock_);
                               if (ping_ == id) ping_ = 0;
                           },
                           {},
                           false};
    const Json question = {{"id", id}, {"method", kLivenessQuestion}, {"params", Json::object()}};
    transport.Send(question);
    return true;
}

std::shared_ptr<Session> Connection::Open(const std::string& id, const std::string& target, SessionHandlers handlers) {
    std::lock_guard<std::mutex> lock(lock_);
    if (!transport_ || id.empty()) return nullptr;
    auto session = std::make_shared<Session>(*this, id, target);
    sessions_[id] = OpenSession{session, target, std::make_shared<SessionHandlers>(std::move(handlers))};
    return session;
}

std::shared_ptr<Connection::SessionHandlers> Connection::Close(const std::string& id,
                                                               std::vector<MessageReply>& unanswered) {
    auto found = sessions_.find(id);
    if (found == sessions_.end()) return nullptr;
    if (auto session = found->second.session.lock()) session->ended_ = true;
    auto handlers = std::move(found->second.handlers);
    sessions_.erase(found);
    held_.erase(id);
    TakeWaiting(id, false, unanswered);
    return handlers;
}

void Connection::TakeWaiting(const std::string& session, bool callsOnly, std::vector<MessageReply>& taken) {
    for (auto it = waiting_.begin(); it != waiting_.end();) {
        if (it->second.session != session || (callsOnly && !it->second.call)) {
            ++it;
            continue;
        }
        if (it->second.reply) taken.push_back(std::move(it->second.reply));
        it = waiting_.erase(it);
    }
}

void Connection::EndSession(const std::string& id) {
    std::vector<MessageReply> unanswered;
    std::shared_ptr<SessionHandlers> handlers;
    {
        std::lock_guard<std::mutex> lock(lock_);
        handlers = Close(id, unanswered);
    }
    for (MessageReply& reply : unanswered) reply(nullptr);
    if (handlers && handlers->ended) handlers->ended(id);
}

std::string Connection::SessionOn(const std::string& target) {
    std::lock_guard<std::mutex> lock(lock_);
    for (const auto& [id, open] : sessions_)
        if (open.target == target) return id;
    return {};
}

// A message of a session that no one holds any more is dropped: there is no one to hear it.
bool Connection::Deliver(Message& message) {
    const std::string id = StringOf(Member(&message.value(), "sessionId"));
    if (id.empty()) return false;
    std::shared_ptr<Session> session;
    std::shared_ptr<SessionHandlers> handlers;
    {
        std::lock_guard<std::mutex> lock(lock_);
        const auto found = sessions_.find(id);
        if (found == sessions_.end()) return false;
        session = found->second.session.lock();
        handlers = found->second.handlers;
    }
    if (session && handlers->message) handlers->message(session, message);
    return true;
}

void Connection::Answer(std::int64_t id, Message* answer) {
    MessageReply reply;
    {
        std::lock_guard<std::mutex> lock(lock_);
        auto found = waiting_.find(id);
        if (found == waiting_.end()) return;
        reply = std::move(found->second.reply);
        waiting_.erase(found);
    }
    if (reply) reply(answer);
}

void Connection::Forget(std::int64_t id) {
    std::lock_guard<std::mutex> lock(lock_);
    waiting_.erase(id);
}

bool Connection::Send(const std::string& method, Json params, const std::string& session, Reply reply) {
    MessageReply whole;
    if (reply) whole = [reply = std::move(reply)](Message* answer) { reply(ResultOf(answer)); };
    return SendCommand(method, std::move(params), session, Waiting{std::move(whole), session, false}) != 0;
}

bool Connection::SendForMessage(const std::string& method, Json params, const std::string& session,
                                MessageReply reply) {
    return SendCommand(method, std::move(params), session, Waiting{std::move(reply), session, false}) != 0;
}

std::int64_t Connection::SendCommand(const std::string& method, Json params, const std::string& session,
                                     Waiting waiting) {
    Json command = {{"method", method}, {"params", std::move(params)}};
    if (!session.empty()) command["sessionId"] = session;
    std::lock_guard<std::mutex> lock(lock_);
    if (!transport_ || (waiting.call && held_.count(session))) return 0;
    const std::int64_t id = nextId_++;
    command["id"] = id;
    Trace("-> ", command);
    if (!transport_->Send(command)) return 0;
    waiting_[id] = std::move(waiting);
    return id;
}

std::optional<Json> Connection::Call(const std::string& method, Json params, const std::string& session,
                                     DWORD timeoutMs) {
    struct Outcome {
        std::mutex lock;
        std::condition_variable done;
        bool answered = false;
        std::optional<Json> result;
    };
    auto outcome = std::make_shared<Outcome>();
    auto reply = [outcome](Message* answer) {
        std::lock_guard<std::mutex> lock(outcome->lock);
        outcome->answered = true;
        if (const Json* result = ResultOf(answer)) outcome->result = *result;
        outcome->done.notify_all();
    };
    const std::int64_t id = SendCommand(method, std::move(params), session, Waiting{reply, session, true});
    if (id == 0) return std::nullopt;
    std::unique_lock<std::mutex> lock(outcome->lock);
    if (!outcome->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return outcome->answered; })) {
        lock.unlock();
        Forget(id);
        return std::nullopt;
    }
    return outcome->result;
}

// A held page answers nothing: a thread waiting on it would wait out its time and hold back the
// very routine that answers it.
void Connection::Hold(const std::string& session) {
    std::vector<MessageReply> failed;
    {
        std::lock_guard<std::mutex> lock(lock_);
        ++held_[session];
        TakeWaiting(session, true, failed);
    }
    for (MessageReply& reply : failed) reply(nullptr);
}

std::size_t Connection::waitingCount() {
    std::lock_guard<std::mutex> lock(lock_);
    return waiting_.size();
}

bool Connection::linked() {
    std::lock_guard<std::mutex> lock(lock_);
    return transport_ != nullptr;
}

void Connection::End() {
    std::lock_guard<std::mutex> lock(lock_);
    if (transport_) transport_->Shutdown();
}

void Connection::Release(const std::string& session) {
    std::lock_guard<std::mutex> lock(lock_);
    auto found = held_.find(session);
    if (found != held_.end() && --found->second <= 0) held_.erase(found);
}

}  // namespace browser

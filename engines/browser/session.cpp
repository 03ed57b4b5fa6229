/*
 * Carries a session's commands to the connection and brings back their answers and events. Every
 * command goes through connection_.Write, which registers a Waiting entry with an id; Answer,
 * Deliver, End and Fail then run on the reader's thread. Each method takes lock_ only to move a
 * reply or handler out, and calls it after the lock is released, so that callback can send new
 * commands on this session. Call blocks on an Outcome it shares with its reply. Take and Release
 * count holds; while any hold lasts, blocking calls are refused, and the ones already waiting are
 * answered null.
 */
#include "engines/browser/session.h"

#include <condition_variable>

#include "engines/browser/connection.h"

namespace browser {
namespace {

const Json* ResultOf(const Message* answer) {
    // An error answer, or no answer at all, gives a null result, which is how a Reply tells
    // failure.
    if (!answer || Member(&answer->value(), "error")) return nullptr;
    return Member(&answer->value(), "result");
}

void AnswerWithNull(std::map<std::int64_t, Session::MessageReply>& replies) {
    for (auto& [id, reply] : replies)
        if (reply) reply(nullptr);
}

}  // namespace

bool Session::Send(const std::string& method, Json params, Reply reply) {
    MessageReply whole;
    // An empty reply stays empty, so the answer is not wrapped at all.
    if (reply) whole = [reply = std::move(reply)](Message* answer) { reply(ResultOf(answer)); };
    return SendForMessage(method, std::move(params), std::move(whole));
}

bool Session::SendForMessage(const std::string& method, Json params, MessageReply reply) {
    // Write answers the command's id, and 0 when it wrote nothing (for example when Register
    // refused it).
    return connection_.Write(*this, {{"method", method}, {"params", std::move(params)}},
                             Waiting{std::move(reply), false}) != 0;
}

std::optional<Json> Session::Call(const std::string& method, Json params, DWORD timeoutMs) {
    struct Outcome {
        std::mutex lock;
        std::condition_variable done;
        bool answered = false;
        std::optional<Json> result;
    };
    // Shared, so a reply that arrives after the wait gave up still writes into live memory.
    auto outcome = std::make_shared<Outcome>();
    auto reply = [outcome](Message* answer) {
        std::lock_guard<std::mutex> lock(outcome->lock);
        outcome->answered = true;
        if (const Json* result = ResultOf(answer)) outcome->result = *result;
        outcome->done.notify_all();
    };
    const std::int64_t id =
        connection_.Write(*this, {{"method", method}, {"params", std::move(params)}}, Waiting{reply, true});
    if (id == 0) return std::nullopt;
    std::unique_lock<std::mutex> lock(outcome->lock);
    // The predicate also covers a reply that ran before the wait began, and spurious wakeups.
    if (!outcome->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return outcome->answered; })) {
        lock.unlock();
        // Dropping the entry means a late answer finds nothing waiting, and the reply never runs.
        Forget(id);
        return std::nullopt;
    }
    return outcome->result;
}

bool Session::linked() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (ended_ || left_) return false;
    }
    return connection_.linked();
}

bool Session::open() {
    std::lock_guard<std::mutex> lock(lock_);
    return !ended_ && !left_;
}

// The handlers are let go outside the lock: what they hold may be the owner's last reference.
void Session::Leave() {
    Handlers gone;
    {
        std::lock_guard<std::mutex> lock(lock_);
        left_ = true;
        // Waiting entries stay, so their answers still come on the reader's thread; only the
        // handlers go.
        gone = std::move(handlers_);
    }
    connection_.Left(*this);
}

std::size_t Session::waitingCount() {
    std::lock_guard<std::mutex> lock(lock_);
    return waiting_.size();
}

bool Session::Register(std::int64_t id, Waiting waiting) {
    std::lock_guard<std::mutex> lock(lock_);
    // While the page is held only blocking calls are refused; Sends still register.
    if (ended_ || left_ || (waiting.call && held_ > 0)) return false;
    waiting_[id] = std::move(waiting);
    return true;
}

bool Session::Answer(std::int64_t id, Message* answer) {
    MessageReply reply;
    {
        std::lock_guard<std::mutex> lock(lock_);
        const auto found = waiting_.find(id);
        if (found == waiting_.end()) return false;
        // The entry is removed before the reply runs, so an answer is delivered once.
        reply = std::move(found->second.reply);
        waiting_.erase(found);
    }
    if (reply) reply(answer);
    return true;
}

bool Session::Deliver(Message& message) {
    decltype(handlers_.message) hear;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (ended_ || left_) return false;
        // A copy, so a Leave on another thread cannot destroy the handler while it runs;
        // shared_from_this keeps the session alive for it.
        hear = handlers_.message;
    }
    if (hear) hear(shared_from_this(), message);
    return static_cast<bool>(hear);
}

void Session::End(bool told) {
    const Handlers handlers = Drain(true);
    // After Leave the handlers are already gone, so a session let go is never told of its end.
    if (told && handlers.ended) handlers.ended(id_);
}

void Session::Fail() { Drain(false); }

Session::Handlers Session::Drain(bool end) {
    Handlers handlers;
    std::map<std::int64_t, MessageReply> unanswered;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (end) {
            ended_ = true;
            handlers = std::move(handlers_);
        }
        // Every hold is dropped here; the Release of a Hold that outlives this is clamped at 0.
        held_ = 0;
        for (auto& [id, waiting] : waiting_) unanswered[id] = std::move(waiting.reply);
        waiting_.clear();
    }
    AnswerWithNull(unanswered);
    return handlers;
}

bool Session::Spent() {
    std::lock_guard<std::mutex> lock(lock_);
    // The connection may forget the session only once it was let go and no reply remains to run.
    return left_ && waiting_.empty();
}

void Session::Forget(std::int64_t id) {
    std::lock_guard<std::mutex> lock(lock_);
    waiting_.erase(id);
}

// A held page answers nothing: a thread waiting on it would wait out its time and hold back the
// very routine that answers it.
void Session::Take() {
    std::map<std::int64_t, MessageReply> failed;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Only blocking calls fail here; Send replies wait for their answers as before.
        ++held_;
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (!it->second.call) {
                ++it;
                continue;
            }
            failed[it->first] = std::move(it->second.reply);
            it = waiting_.erase(it);
        }
    }
    AnswerWithNull(failed);
}

void Session::Release() {
    std::lock_guard<std::mutex> lock(lock_);
    // Clamped, since Drain may already have reset the count.
    if (held_ > 0) --held_;
}

}  // namespace browser

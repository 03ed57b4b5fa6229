#include "engines/browser/connection.h"

#include <condition_variable>
#include <new>
#include <vector>

namespace browser {
namespace {

// QUILLORA_BROWSER_TRACE=<file> writes the start of every message to and from the browser there.
void Trace(const char* direction, const std::string& text) {
    static HANDLE file = [] {
        wchar_t path[MAX_PATH];
        const DWORD length = GetEnvironmentVariableW(L"QUILLORA_BROWSER_TRACE", path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return INVALID_HANDLE_VALUE;
        return CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }();
    if (file == INVALID_HANDLE_VALUE) return;
    constexpr std::size_t kShown = 400;
    const std::string line = direction + text.substr(0, kShown) + "\n";
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

bool Connection::Open(int port, const std::string& path) {
    auto socket = std::make_shared<WebSocket>();
    if (!socket->Open(port, path)) return false;
    std::lock_guard<std::mutex> lock(lock_);
    socket_ = std::move(socket);
    return true;
}

void Connection::Run(const EventSink& sink) {
    std::shared_ptr<WebSocket> socket;
    {
        std::lock_guard<std::mutex> lock(lock_);
        socket = socket_;
    }
    std::string text;
    while (socket && socket->Receive(text)) {
        Trace("<- ", text);
        // A message too big for this process's memory is dropped like one that is not JSON.
        try {
            const Json message = ParseJson(text);
            if (!message.is_object()) continue;  // not JSON, or not a message: dropped
            const Json* id = Member(&message, "id");
            if (id && id->is_number_integer())
                Answer(id->get<std::int64_t>(), Member(&message, "error") ? nullptr : Member(&message, "result"));
            else
                sink(message);
        } catch (const std::bad_alloc&) {
        }
    }
    std::map<std::int64_t, Waiting> unanswered;
    {
        std::lock_guard<std::mutex> lock(lock_);
        socket_.reset();
        unanswered.swap(waiting_);
        held_.clear();
    }
    for (auto& [id, waiting] : unanswered)
        if (waiting.reply) waiting.reply(nullptr);
}

void Connection::Answer(std::int64_t id, const Json* result) {
    Reply reply;
    {
        std::lock_guard<std::mutex> lock(lock_);
        auto found = waiting_.find(id);
        if (found == waiting_.end()) return;
        reply = std::move(found->second.reply);
        waiting_.erase(found);
    }
    if (reply) reply(result);
}

bool Connection::Send(const std::string& method, Json params, const std::string& session, Reply reply) {
    return SendCommand(method, std::move(params), session, Waiting{std::move(reply), session, false});
}

bool Connection::SendCommand(const std::string& method, Json params, const std::string& session, Waiting waiting) {
    std::shared_ptr<WebSocket> socket;
    Json command = {{"method", method}, {"params", std::move(params)}};
    if (!session.empty()) command["sessionId"] = session;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!socket_ || (waiting.call && held_.count(session))) return false;
        socket = socket_;
        const std::int64_t id = nextId_++;
        command["id"] = id;
        waiting_[id] = std::move(waiting);
    }
    const std::string text = DumpJson(command);
    Trace("-> ", text);
    if (socket->Send(text)) return true;
    // Never sent: the reader will not see an answer, so forget the command here.
    std::lock_guard<std::mutex> lock(lock_);
    waiting_.erase(command["id"].get<std::int64_t>());
    return false;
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
    auto reply = [outcome](const Json* result) {
        std::lock_guard<std::mutex> lock(outcome->lock);
        outcome->answered = true;
        if (result) outcome->result = *result;
        outcome->done.notify_all();
    };
    const bool sent = SendCommand(method, std::move(params), session, Waiting{reply, session, true});
    if (!sent) return std::nullopt;
    std::unique_lock<std::mutex> lock(outcome->lock);
    outcome->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return outcome->answered; });
    return outcome->result;
}

// A held page answers nothing: a thread waiting on it would wait out its time and hold back the
// very routine that answers it.
void Connection::Hold(const std::string& session) {
    std::vector<Reply> failed;
    {
        std::lock_guard<std::mutex> lock(lock_);
        ++held_[session];
        for (auto it = waiting_.begin(); it != waiting_.end();) {
            if (!it->second.call || it->second.session != session) {
                ++it;
                continue;
            }
            failed.push_back(std::move(it->second.reply));
            it = waiting_.erase(it);
        }
    }
    for (Reply& reply : failed) reply(nullptr);
}

void Connection::Release(const std::string& session) {
    std::lock_guard<std::mutex> lock(lock_);
    auto found = held_.find(session);
    if (found != held_.end() && --found->second <= 0) held_.erase(found);
}

}  // namespace browser

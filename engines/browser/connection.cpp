#include "engines/browser/connection.h"

#include <condition_variable>
#include <new>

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
    std::map<std::int64_t, Reply> unanswered;
    {
        std::lock_guard<std::mutex> lock(lock_);
        socket_.reset();
        unanswered.swap(waiting_);
    }
    for (auto& [id, reply] : unanswered)
        if (reply) reply(nullptr);
}

void Connection::Answer(std::int64_t id, const Json* result) {
    Reply reply;
    {
        std::lock_guard<std::mutex> lock(lock_);
        auto found = waiting_.find(id);
        if (found == waiting_.end()) return;
        reply = std::move(found->second);
        waiting_.erase(found);
    }
    if (reply) reply(result);
}

bool Connection::Send(const std::string& method, Json params, const std::string& session, Reply reply) {
    std::shared_ptr<WebSocket> socket;
    Json command = {{"method", method}, {"params", std::move(params)}};
    if (!session.empty()) command["sessionId"] = session;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!socket_) return false;
        socket = socket_;
        const std::int64_t id = nextId_++;
        command["id"] = id;
        waiting_[id] = std::move(reply);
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
    const bool sent = Send(method, std::move(params), session, [outcome](const Json* result) {
        std::lock_guard<std::mutex> lock(outcome->lock);
        outcome->answered = true;
        if (result) outcome->result = *result;
        outcome->done.notify_all();
    });
    if (!sent) return std::nullopt;
    std::unique_lock<std::mutex> lock(outcome->lock);
    outcome->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return outcome->answered; });
    return outcome->result;
}

}  // namespace browser

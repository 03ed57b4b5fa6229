#include "engines/browser/devtools_bridge.h"

#include <ws2tcpip.h>

#include <cctype>
#include <cstdint>
#include <thread>
#include <vector>

#include "engines/browser/address.h"
#include "engines/browser/base64.h"
#include "engines/browser/browser.h"
#include "engines/browser/browser_process.h"
#include "engines/browser/websocket.h"
#include "page_scripts.h"

namespace browser {
namespace {

constexpr std::size_t kLongestHead = 16 << 10;
// A page of the tools' origin, whose fetch reads the tools' files from the browser's bundle.
constexpr char kToolsFiles[] = "devtools://devtools/bundled/";
constexpr char kToolsPage[] = "devtools://devtools/bundled/inspector.html";
constexpr DWORD kFileTimeoutMs = 10000;
// A send to tools that stopped reading gives up after this, and ends their connection: it runs on
// the thread that reads the browser's link.
constexpr DWORD kSendTimeoutMs = 2000;

void SendStatus(SOCKET socket, const char* status) {
    const std::string response =
        std::string("HTTP/1.1 ") + status + "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    SendAll(socket, response.data(), response.size());
}

// One request's head: its method, path and headers (names in lower case).
struct Request {
    std::string method;
    std::string path;
    std::string Header(const char* name) const {
        const std::string key = std::string("\r\n") + name + ":";
        const std::size_t at = lowered.find(key);
        if (at == std::string::npos) return {};
        std::size_t start = at + key.size();
        const std::size_t end = head.find("\r\n", start);
        while (start < end && head[start] == ' ') ++start;
        return head.substr(start, end - start);
    }
    std::string head;
    std::string lowered;
};

bool ReadRequest(SOCKET socket, Request& request) {
    char buffer[4096];
    while (request.head.find("\r\n\r\n") == std::string::npos) {
        if (request.head.size() > kLongestHead) return false;
        const int read = recv(socket, buffer, sizeof buffer, 0);
        if (read <= 0) return false;
        request.head.append(buffer, static_cast<std::size_t>(read));
    }
    request.head.resize(request.head.find("\r\n\r\n") + 2);
    request.lowered = request.head;
    for (char& c : request.lowered) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::size_t space = request.head.find(' ');
    const std::size_t second = request.head.find(' ', space + 1);
    if (space == std::string::npos || second == std::string::npos) return false;
    request.method = request.head.substr(0, space);
    request.path = request.head.substr(space + 1, second - space - 1);
    return true;
}

// A file of the bundle's names only: no way out of it, nothing a script could read as code.
bool IsBundleName(const std::string& file) {
    if (file.empty() || file.find("..") != std::string::npos) return false;
    for (char c : file)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '/' && c != '.' && c != '_' && c != '-') return false;
    return true;
}

// What the browser sent, as text for the tools: binary fields, kept as bytes by the link's binary
// form, as base64, as the text form has them.
Json AsText(Message& message, const Json& value) {
    if (value.is_binary()) {
        const Bytes bytes = message.BytesOf(&value);
        return EncodeBase64(bytes.data(), bytes.size());
    }
    if (!value.is_structured()) return value;
    Json copy = value.is_object() ? Json::object() : Json::array();
    for (auto it = value.begin(); it != value.end(); ++it) {
        if (value.is_object())
            copy[it.key()] = AsText(message, it.value());
        else
            copy.push_back(AsText(message, it.value()));
    }
    return copy;
}

}  // namespace

std::shared_ptr<DevtoolsBridge> DevtoolsBridge::Open(Browser& browser, const std::string& target) {
    std::shared_ptr<DevtoolsBridge> bridge(new DevtoolsBridge(browser, target));
    bridge->token_ = MakeSecret();
    Listener listening = ListenOnLoopback(SOMAXCONN);
    if (bridge->token_.empty() || !listening.socket) return nullptr;
    bridge->listener_ = std::move(listening.socket);
    const SOCKET listener = bridge->listener_.get();
    const std::string endpoint = "127.0.0.1:" + std::to_string(listening.port) + "/" + bridge->token_;
    bridge->address_ = "http://" + endpoint + "/devtools/inspector.html?ws=" + endpoint + "/page";
    std::thread([bridge, listener] { bridge->Listen(listener); }).detach();
    return bridge;
}

DevtoolsBridge::~DevtoolsBridge() { Close(); }

void DevtoolsBridge::Close() {
    if (closed_.exchange(true)) return;
    // The listener's accept returns; the tools are told, and their reader returns when they close.
    listener_.reset();
    std::shared_ptr<Session> tools, files;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (tools_) tools_->ShutDown();
        tools = std::move(toolsSession_);
        files = std::move(filesPage_);
    }
    if (tools) browser_.Detach(*tools);
    if (files) browser_.CloseTarget(files->target());
}

// The listener is closed by Close, from another thread: its accept then fails.
void DevtoolsBridge::Listen(SOCKET listener) {
    for (;;) {
        Socket client(accept(listener, nullptr, nullptr));
        if (closed_ || !client) return;
        std::thread([self = shared_from_this(), client = std::move(client)]() mutable {
            self->Serve(std::move(client));
        }).detach();
    }
}

void DevtoolsBridge::Serve(Socket client) {
    Request request;
    if (!ReadRequest(client.get(), request) || request.method != "GET")
        return SendStatus(client.get(), "400 Bad Request");
    const std::string prefix = "/" + token_ + "/";
    if (request.path.compare(0, prefix.size(), prefix) != 0) return SendStatus(client.get(), "404 Not Found");
    const std::string rest = request.path.substr(prefix.size());
    if (rest == "page" && !request.Header("upgrade").empty() && !request.Header("sec-websocket-key").empty())
        return Relay(std::move(client), request.Header("sec-websocket-key"));
    if (rest.compare(0, 9, "devtools/") == 0) return ServeFile(client.get(), rest.substr(9, rest.find('?') - 9));
    SendStatus(client.get(), "404 Not Found");
}

// Made by the first file's request while the others wait; the bridge's lock is not held meanwhile,
// so that Close (on the view's thread) never waits for the browser.
std::shared_ptr<Session> DevtoolsBridge::FilesPage() {
    std::lock_guard<std::mutex> making(filesLock_);
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (filesPage_ || closed_) return filesPage_;
    }
    Session& browser = browser_.browserSession();
    const auto created = browser.Call("Target.createTarget", {{"url", kEmptyDocument}, {"background", true}});
    const std::string target = StringOf(Member(created ? &*created : nullptr, "targetId"));
    if (target.empty()) return nullptr;
    browser_.heldPages().Release(target);
    const auto attached = browser.Call("Target.attachToTarget", {{"targetId", target}, {"flatten", true}});
    const std::string session = StringOf(Member(attached ? &*attached : nullptr, "sessionId"));
    std::shared_ptr<Session> page = session.empty() ? nullptr : browser_.PageSession(session, target);
    // Answered once the tools' document is the page's: scripts evaluated after it run in it.
    if (page) page->Call("Page.navigate", {{"url", kToolsPage}}, kFileTimeoutMs);
    std::lock_guard<std::mutex> lock(lock_);
    if (!page || closed_) {
        browser_.CloseTarget(target);
        return nullptr;
    }
    filesPage_ = page;
    return page;
}

void DevtoolsBridge::ServeFile(SOCKET client, const std::string& file) {
    const std::shared_ptr<Session> page = IsBundleName(file) ? FilesPage() : nullptr;
    if (!page) return SendStatus(client, "404 Not Found");
    const std::string expression = std::string(scripts::kReadFile) + "(" + Json(kToolsFiles + file).dump() + ")";
    const auto result =
        page->Call("Runtime.evaluate", {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}},
                   kFileTimeoutMs);
    const Json* value = Member(Member(result ? &*result : nullptr, "result"), "value");
    std::vector<std::uint8_t> body;
    if (!value || !value->is_array() || value->size() != 2 || !DecodeBase64(StringOf(&(*value)[1]), body))
        return SendStatus(client, "404 Not Found");
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: " + StringOf(&(*value)[0]) +
                             "\r\nContent-Length: " + std::to_string(body.size()) +
                             "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
    if (SendAll(client, head.data(), head.size())) SendAll(client, body.data(), body.size());
}

bool DevtoolsBridge::SendToTools(const std::string& text) {
    std::shared_ptr<WebSocketEnd> tools;
    {
        std::lock_guard<std::mutex> lock(lock_);
        tools = tools_;
    }
    return tools && tools->Send(text);
}

// One WebSocket at a time: the tools' own, to a session of the page's target that is theirs alone
// (what they enable or disable is not the view's).
void DevtoolsBridge::Relay(Socket client, const std::string& key) {
    std::shared_ptr<WebSocketEnd> tools;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (tools_ || closed_) return SendStatus(client.get(), "409 Conflict");
        const DWORD timeout = kSendTimeoutMs;
        setsockopt(client.get(), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout), sizeof timeout);
        tools = tools_ = std::make_shared<WebSocketEnd>(std::move(client));
    }
    std::weak_ptr<DevtoolsBridge> weak = weak_from_this();
    std::shared_ptr<Session> session;
    if (tools->Accept(key))
        session = browser_.AttachRelay(target_, [weak](Message& message) {
            Json value = message.value();
            value.erase("sessionId");
            if (auto self = weak.lock()) self->SendToTools(DumpJson(AsText(message, value)));
        });
    {
        std::lock_guard<std::mutex> lock(lock_);
        toolsSession_ = session;
    }
    std::string text;
    while (session && tools->Read(text)) {
        const Json command = ParseJson(text);
        const Json* id = Member(&command, "id");
        const std::string method = StringOf(Member(&command, "method"));
        if (!id || method.empty()) continue;
        const Json* params = Member(&command, "params");
        session->SendForMessage(method, params ? *params : Json::object(), [weak, id = *id](Message* answer) {
            auto self = weak.lock();
            if (!self) return;
            Json reply = {{"id", id}};
            const Json* result = answer ? Member(&answer->value(), "result") : nullptr;
            const Json* error = answer ? Member(&answer->value(), "error") : nullptr;
            if (result)
                reply["result"] = AsText(*answer, *result);
            else
                reply["error"] = error ? *error : Json{{"code", -32000}, {"message", "The page did not answer."}};
            self->SendToTools(DumpJson(reply));
        });
    }
    tools->Close();
    // The tools are closed: nothing listens any longer.
    Close();
}

}  // namespace browser

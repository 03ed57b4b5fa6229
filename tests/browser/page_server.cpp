#include "page_server.h"

#include <ws2tcpip.h>

PageServer::PageServer(std::string page, std::string setCookie, std::string headers)
    : page_(std::move(page)), setCookie_(std::move(setCookie)), headers_(std::move(headers)) {
    if (!winsock_.Start()) return;
    browser::Listener listening = browser::ListenOnLoopback(8);
    if (!listening.socket) return;
    listener_ = std::move(listening.socket);
    port_ = listening.port;
    url_ = "http://127.0.0.1:" + std::to_string(port_) + "/";
    thread_ = std::thread([this] { Serve(); });
}

// Wine does not wake a call waiting on a socket when another thread closes or shuts it down: the
// server waits in short steps and looks whether it is stopping between them.
PageServer::~PageServer() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    for (std::thread& connection : connections_) connection.join();
}

bool PageServer::WaitReadable(SOCKET socket) {
    constexpr long kStepMicroseconds = 50000;
    while (!stopping_) {
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(socket, &readable);
        timeval step{0, kStepMicroseconds};
        const int ready = select(0, &readable, nullptr, nullptr, &step);
        if (ready != 0) return ready > 0;
    }
    return false;
}

// Each connection is served on a thread of its own: one the browser opened ahead and has not used
// yet must not hold back the others.
void PageServer::Serve() {
    while (WaitReadable(listener_.get())) {
        const SOCKET client = accept(listener_.get(), nullptr, nullptr);
        if (client == INVALID_SOCKET) return;
        std::lock_guard<std::mutex> lock(lock_);
        connections_.emplace_back([this, client] { Answer(client); });
    }
}

void PageServer::Answer(SOCKET client) {
    std::string request;
    char buffer[4096];
    int received = 0;
    auto receive = [&] {
        received = WaitReadable(client) ? recv(client, buffer, sizeof buffer, 0) : 0;
        if (received > 0) request.append(buffer, static_cast<std::size_t>(received));
        return received > 0;
    };
    while (request.find("\r\n\r\n") == std::string::npos && receive()) {
    }
    // A body the head announces is read too.
    const std::size_t headEnd = request.find("\r\n\r\n");
    const std::size_t lengthAt = request.find("Content-Length: ");
    if (headEnd != std::string::npos && lengthAt != std::string::npos && lengthAt < headEnd) {
        const std::size_t total = headEnd + 4 + std::stoul(request.substr(lengthAt + 16));
        while (request.size() < total && receive()) {
        }
    }
    if (request.empty()) {
        // A connection the browser opened ahead and never used, or the server is stopping.
        closesocket(client);
        return;
    }
    const std::size_t lineEnd = request.find("\r\n");
    {
        std::lock_guard<std::mutex> lock(lock_);
        requests_ += request;
        if (!unanswered_.empty() && request.substr(0, lineEnd).find(unanswered_) != std::string::npos) {
            held_.emplace_back(client);
            return;
        }
    }
    const bool refused =
        !requiredCredentials_.empty() &&
        request.find("Proxy-Authorization: Basic " + requiredCredentials_ + "\r\n") == std::string::npos;
    const std::string response =
        refused ? "HTTP/1.1 407 Proxy Authentication Required\r\nProxy-Authenticate: Basic realm=\"test\"\r\n"
                  "Content-Length: 0\r\nConnection: close\r\n\r\n"
                : std::string("HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\n") +
                      (headers_.find("Cache-Control:") == std::string::npos ? "Cache-Control: no-store\r\n" : "") +
                      (setCookie_.empty() ? std::string() : "Set-Cookie: " + setCookie_ + "\r\n") + headers_ +
                      "Content-Length: " + std::to_string(page_.size()) + "\r\nConnection: close\r\n\r\n" + page_;
    browser::SendAll(client, response.data(), response.size());
    shutdown(client, SD_SEND);
    closesocket(client);
}

std::string PageServer::Requests() {
    std::lock_guard<std::mutex> lock(lock_);
    return requests_;
}

int PageServer::CountRequests(const std::string& part) {
    std::lock_guard<std::mutex> lock(lock_);
    int count = 0;
    for (std::size_t at = requests_.find(part); at != std::string::npos; at = requests_.find(part, at + 1)) ++count;
    return count;
}

#include "page_server.h"

#include <ws2tcpip.h>

PageServer::PageServer(std::string page, std::string setCookie, std::string headers)
    : page_(std::move(page)), setCookie_(std::move(setCookie)), headers_(std::move(headers)) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return;
    listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    if (listener_ == INVALID_SOCKET || bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener_, 8) != 0 || getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return;
    port_ = ntohs(address.sin_port);
    url_ = "http://127.0.0.1:" + std::to_string(port_) + "/";
    thread_ = std::thread([this] { Serve(); });
}

PageServer::~PageServer() {
    if (listener_ != INVALID_SOCKET) closesocket(listener_);  // ends the accept loop
    // The browser may have opened a connection ahead of a request it never makes.
    {
        std::lock_guard<std::mutex> lock(lock_);
        stopping_ = true;
        if (client_ != INVALID_SOCKET) shutdown(client_, SD_BOTH);
    }
    if (thread_.joinable()) thread_.join();
    WSACleanup();
}

void PageServer::Serve() {
    for (;;) {
        const SOCKET client = accept(listener_, nullptr, nullptr);
        if (client == INVALID_SOCKET) return;
        {
            std::lock_guard<std::mutex> lock(lock_);
            if (stopping_) return void(closesocket(client));
            client_ = client;
        }
        std::string request;
        char buffer[4096];
        int received = 0;
        while (request.find("\r\n\r\n") == std::string::npos && (received = recv(client, buffer, sizeof buffer, 0)) > 0)
            request.append(buffer, static_cast<std::size_t>(received));
        // A body the head announces is read too.
        const std::size_t headEnd = request.find("\r\n\r\n");
        const std::size_t lengthAt = request.find("Content-Length: ");
        if (headEnd != std::string::npos && lengthAt != std::string::npos && lengthAt < headEnd) {
            const std::size_t total = headEnd + 4 + std::stoul(request.substr(lengthAt + 16));
            while (request.size() < total && (received = recv(client, buffer, sizeof buffer, 0)) > 0)
                request.append(buffer, static_cast<std::size_t>(received));
        }
        {
            std::lock_guard<std::mutex> lock(lock_);
            requests_ += request;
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
        send(client, response.data(), static_cast<int>(response.size()), 0);
        shutdown(client, SD_SEND);
        std::lock_guard<std::mutex> lock(lock_);
        client_ = INVALID_SOCKET;
        closesocket(client);
    }
}

std::string PageServer::Requests() {
    std::lock_guard<std::mutex> lock(lock_);
    return requests_;
}

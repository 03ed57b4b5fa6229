// A web server of the test's own on the loopback: every request gets the same page, with a cookie
// set by its response (unless it is empty) and any further header lines; for what file pages
// cannot have (cookies need a web origin, a content security policy comes as a header). As a
// proxy it answers every request it is handed with that page. It keeps what it was sent.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engines/browser/sockets.h"

class PageServer {
public:
    // `headers`: whole lines, each ended by CR LF.
    PageServer(std::string page, std::string setCookie, std::string headers = {});
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;
    ~PageServer();

    // http://127.0.0.1:port/ while it runs; empty when it could not start.
    const std::string& url() const { return url_; }
    int port() const { return port_; }
    // As a proxy: answers 407 unless a request carries these Basic credentials ("user:password"
    // in base64).
    void RequireProxyCredentials(std::string basic) { requiredCredentials_ = std::move(basic); }
    // Requests for a path holding `part` are kept and never answered (their connections stay open
    // until the server stops).
    void NeverAnswer(std::string part) { unanswered_ = std::move(part); }
    // Every request received so far, head and body, in order.
    std::string Requests();
    // How many of them hold `part` (a request line, say "GET /picture ").
    int CountRequests(const std::string& part);

private:
    void Serve();
    // Reads one request and answers it (or keeps it, unanswered).
    void Answer(SOCKET client);
    // Until the socket has something to read; false once the server stops.
    bool WaitReadable(SOCKET socket);

    std::string page_;
    std::string setCookie_;
    std::string headers_;
    std::string requiredCredentials_;
    std::string unanswered_;
    browser::Winsock winsock_;           // first made, last gone
    std::vector<browser::Socket> held_;  // the connections of requests never answered
    int port_ = 0;
    browser::Socket listener_;
    std::atomic<bool> stopping_{false};
    std::string url_;
    std::mutex lock_;
    std::string requests_;
    std::thread thread_;
    std::vector<std::thread> connections_;  // under lock_ while the server runs
};

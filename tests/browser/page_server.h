// A web server of the test's own on the loopback: every request gets the same page, with a cookie
// set by its response; for what file pages cannot have (cookies need a web origin).
#pragma once

#include <winsock2.h>

#include <string>
#include <thread>

class PageServer {
public:
    PageServer(std::string page, std::string setCookie);
    PageServer(const PageServer&) = delete;
    PageServer& operator=(const PageServer&) = delete;
    ~PageServer();

    // http://127.0.0.1:port/ while it runs; empty when it could not start.
    const std::string& url() const { return url_; }

private:
    void Serve();

    std::string page_;
    std::string setCookie_;
    SOCKET listener_ = INVALID_SOCKET;
    std::string url_;
    std::thread thread_;
};

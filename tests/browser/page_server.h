// A web server of the test's own on the loopback: every request gets the same page, with a cookie
// set by its response (unless it is empty) and any further header lines; for what file pages cannot have (cookies need
// a web origin, a content security policy comes as a header). As a proxy it answers every
// request it is handed with that page.
#pragma once

#include <winsock2.h>

#include <string>
#include <thread>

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

private:
    void Serve();

    std::string page_;
    std::string setCookie_;
    std::string headers_;
    int port_ = 0;
    SOCKET listener_ = INVALID_SOCKET;
    std::string url_;
    std::thread thread_;
};

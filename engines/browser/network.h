// The page's traffic: its requests, responses and bodies as the routines see them (each request a
// job of its own), downloads, the page's icon, cookies, the cache, and the credentials the view's
// proxy asks for.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "engines/browser/navigation.h"
#include "engines/browser/page.h"

namespace browser {

class Network {
public:
    Network(Page& page, Navigation& navigation);

    // A new page: no request of the old one is a job any longer.
    void Reset();

    // A line without a name=value pair first sets nothing.
    void SetCookie(const std::string& url, const std::string& line);
    // The cookies the page's address would send, read from the browser (bounded wait).
    const std::string& Cookies();
    void SetCookiesEnabled(bool enabled);
    void SetMemoryCacheEnabled(bool enabled);
    // What the view's proxy is given when it asks; empty: nothing.
    void SetProxyCredentials(std::string user, std::string password);
    bool HasProxyCredentials() const { return !proxyUser_.empty(); }
    // Reads the page's icon and gives it to the routine once; false without a page.
    bool RequestFavicon(wkeNetGetFaviconRoutine routine, void* param);

private:
    // What the host switched off, to each session of a page.
    void SetUp(Session& session);
    void OnRequestWillBeSent(const Json& params);
    void OnResponseReceived(const Json& params);
    void OnLoadingFinished(const Json& params, const Page::Source& from);
    void OnLoadingFailed(const Json& params);
    void OnAuthRequired(const Json& params, const Page::Source& from);
    void OnDownloadWillBegin(const Json& params);
    void* JobOf(const std::string& requestId);
    // A resource's bytes, loaded by the browser for the page (none when it failed), to `give`.
    using Give = std::function<void(const std::vector<BYTE>&)>;
    void LoadResource(const std::string& url, Give give);
    void ReadStream(const std::string& stream, std::shared_ptr<std::vector<BYTE>> bytes, Give give);
    // Bytes the page's own fetch reads.
    void FetchInPage(const std::string& url, Give give);

    Page& page_;
    Navigation& navigation_;
    struct Request {
        std::string url;
        void* job;
        bool mainDocument;  // the main frame's document: its failure ends the page's loading
    };
    std::map<std::string, Request> requests_;  // by the browser's request id
    std::uintptr_t nextJob_ = 1;
    std::string cookies_;
    bool memoryCacheEnabled_ = true;
    std::string proxyUser_;
    std::string proxyPassword_;
    std::set<std::string> proxyAnswered_;  // requests the proxy's credentials went with
};

}  // namespace browser

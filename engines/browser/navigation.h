// Where the page goes: the host's loads (addresses, POST bodies, documents of its own, answered
// through the requests held for them), the history, the loading state and every frame's address.
#pragma once

#include <optional>
#include <string>

#include "engines/browser/held_requests.h"
#include "engines/browser/page.h"

namespace browser {

class Navigation {
public:
    Navigation(Page& page, HeldRequests& held);

    // A new page: nothing of the old one's loading is left.
    void Reset();
    // Navigates to the address the host asked for once the page's renderer has taken every
    // command sent before (the page-event script among them).
    void NavigateOnceReady();
    // The page went with the browser: the new one loads the host's address again.
    void OnLost();

    // The host's load replaces whatever its last one would have carried.
    void Navigate(std::string address);
    // Loads `url` with the body as a form's POST.
    void PostUrl(std::string url, std::string body);
    // Loads the document as if it came from the base URL; a base the browser does not fetch
    // itself gives the document as a data URL.
    void LoadHtml(std::string html, std::string baseUrl);
    // The next page is a window another page opened, on its way to `url` already: the view follows
    // it there instead of loading anything of its own (and loads `url` if that page is lost).
    void FollowWindow(std::string url);

    // The loading state, read from the document the page shows (bounded wait).
    struct LoadingState {
        bool loading = false;
        bool succeeded = false;
        bool failed = false;
        bool completed = false;
        bool documentReady = false;
    };
    LoadingState Loading();
    bool CanGo(int step);
    bool Go(int step);
    void Reload();
    void StopLoading();
    // The address the page is at, from the browser's history (bounded wait).
    const std::string& Url();
    // Null for a frame with no address yet.
    const char* FrameUrl(wkeWebFrameHandle frame);

    void FireLoadingFinish(const std::string& url, wkeLoadingResult result, const std::string& reason);

private:
    // The host's load of `address`, carrying what is pending.
    void Load(std::string address);
    // Navigates the page to the address the host loaded last, once the page may navigate.
    void StartNavigation();
    // The history's entries and the current one's index; false without an answer. It starts with
    // the first address the host loaded, not with the blank page the page was made with.
    bool History(Json& entries, int& current);
    // The entry `step` away from the current one (0: the current one), if there is one.
    std::optional<Json> HistoryEntry(int step);
    void OnNavigateReply(const Json* result);
    void OnFrameNavigated(const Json& params);
    void OnNavigatedWithinDocument(const Json& params);
    // A frame's address changed: the main frame's is the page's.
    void ReportUrl(wkeWebFrameHandle frame, const std::string& url);
    void OnFrameStartedLoading(const Json& params);
    void OnFrameStoppedLoading(const Json& params);
    void OnFrameDetached(const Json& params);
    void OnFrameRequestedNavigation(const Json& params);
    void OnLifecycleEvent(const Json& params);

    Page& page_;
    HeldRequests& held_;
    std::string address_;  // empty until the host loads something
    std::string url_;
    std::string mainUrl_;
    bool mainFrameLoading_ = false;   // a main-frame navigation started and has not stopped
    bool navigationWaiting_ = false;  // the host's load waits for the page to be made or remade
    bool pageReady_ = false;          // the page made has taken the host's settings: it may navigate
    bool navigationFailed_ = false;   // the browser refused the host's last navigation
    bool followingWindow_ = false;    // the page made next is an opened window, not to be navigated
    bool errorPage_ = false;          // the main frame shows the browser's error page
};

}  // namespace browser

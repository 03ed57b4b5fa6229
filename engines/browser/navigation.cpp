#include "engines/browser/navigation.h"

#include <cctype>
#include <cstring>
#include <utility>

#include "engines/browser/address.h"
#include "engines/browser/routine_values.h"

namespace browser {
namespace {

// The steps of a page's lifecycle the view acts on: its document parsed, then loaded.
constexpr const char* kDocumentReadyStep = "DOMContentLoaded";
constexpr const char* kLoadStep = "load";

// A page's lifecycle goes on after its load (first paints, network idle, interactive time): a
// still page would wake the view every few seconds for news it drops.
bool IsStepActedOn(const Json* params) {
    const std::string name = StringOf(Member(params, "name"));
    return name == kDocumentReadyStep || name == kLoadStep;
}

wkeNavigationType NavigationTypeOf(const std::string& reason) {
    if (reason == "anchorClick") return WKE_NAVIGATION_LINK_CLICK;
    if (reason == "formSubmissionGet" || reason == "formSubmissionPost") return WKE_NAVIGATION_FORM_SUBMIT;
    if (reason == "reload") return WKE_NAVIGATION_RELOAD;
    return WKE_NAVIGATION_OTHER;
}

}  // namespace

Navigation::Navigation(Page& page, HeldRequests& held) : page_(page), held_(held) {
    page_.handlers().On("Page.frameNavigated", this, &Navigation::OnFrameNavigated);
    page_.handlers().On("Page.navigatedWithinDocument", this, &Navigation::OnNavigatedWithinDocument);
    page_.handlers().On("Page.frameRequestedNavigation", this, &Navigation::OnFrameRequestedNavigation);
    page_.handlers().On("Page.frameStartedLoading", this, &Navigation::OnFrameStartedLoading);
    page_.handlers().On("Page.frameStoppedLoading", this, &Navigation::OnFrameStoppedLoading);
    page_.handlers().On("Page.frameDetached", this, &Navigation::OnFrameDetached);
    page_.handlers().On(
        "Page.lifecycleEvent", [this](const Json& params, const Page::Source&) { OnLifecycleEvent(params); },
        &IsStepActedOn);
}

void Navigation::Reset() {
    mainUrl_.clear();
    errorPage_ = false;
}

// The browser starts a navigation at once, while the renderer may not yet have taken the commands
// before it: a document made then would lack the page-event script (its first title unheard) and
// settings. The renderer answers this evaluation only after all of them.
void Navigation::NavigateOnceReady() {
    pageReady_ = false;
    const unsigned generation = page_.generation();
    page_.SendThen("Runtime.evaluate", {{"expression", "0"}}, [this, generation](const Json*) {
        if (generation != page_.generation() || !page_.session()) return;
        pageReady_ = true;
        if (!address_.empty() && !std::exchange(followingWindow_, false)) StartNavigation();
    });
}

void Navigation::OnLost() {
    mainFrameLoading_ = false;
    navigationWaiting_ = !address_.empty();  // the new page loads it again
    pageReady_ = false;
    followingWindow_ = false;
}

void Navigation::Navigate(std::string address) {
    held_.LoadAddress(address);
    Load(std::move(address));
}

// Only a request to a server carries a body: any other address loads as it is.
void Navigation::PostUrl(std::string url, std::string body) {
    if (FromServer(url))
        held_.LoadPost(std::move(body));
    else
        held_.LoadAddress(url);
    Load(std::move(url));
}

// Without a base the browser fetches, the document goes in a data URL, or where none can carry it,
// to an address the engine answers, with the data URL's opaque origin. A document at an address is
// kept and served again whenever the page asks for that address.
void Navigation::LoadHtml(std::string html, std::string baseUrl) {
    bool opaque = false;
    if (!BrowserFetches(baseUrl)) {
        std::string address = HtmlDataUrl(html);
        if (address.size() <= kLongestAddress) return Navigate(std::move(address));
        baseUrl = kLargeDocumentAddress;
        opaque = true;
    }
    held_.LoadDocument(baseUrl, std::move(html), opaque);
    Load(std::move(baseUrl));
}

void Navigation::FollowWindow(std::string url) {
    held_.DropPending();
    address_ = std::move(url);
    navigationWaiting_ = false;
    followingWindow_ = true;
}

// The browser holds the document's request before the navigation starts, when it must.
void Navigation::Load(std::string address) {
    held_.ApplyInterception();
    address_ = std::move(address);
    navigationWaiting_ = true;
    StartNavigation();
}

// A navigation the browser refuses at once (no such file, a bad address) fails here; one that
// starts is followed by the page's events.
void Navigation::StartNavigation() {
    if (!page_.session() || !pageReady_) return;
    navigationWaiting_ = false;
    navigationFailed_ = false;
    mainFrameLoading_ = true;
    held_.SetNavigationType(WKE_NAVIGATION_OTHER);  // the host's load, whatever the page asked before
    // Cut short by the link's end, the navigation is made again on the page that replaces this one:
    // no failure to report.
    page_.SendThen(
        "Page.navigate", {{"url", address_}}, [this](const Json* result) { OnNavigateReply(result); },
        Page::WhenLinkEnds::Drop);
}

void Navigation::OnNavigateReply(const Json* result) {
    const std::string error = result ? StringOf(Member(result, "errorText")) : "no answer";
    navigationFailed_ = !error.empty();
    if (navigationFailed_) {
        mainFrameLoading_ = false;  // it may never have started
        held_.DropPending();        // nor its request, which was to carry what the host gave
    }
    // Network failures are reported with the request; what never became one is reported here.
    if (navigationFailed_ && error.rfind("net::", 0) != 0) FireLoadingFinish(address_, WKE_LOADING_FAILED, error);
}

// An address the browser could not load shows its error page.
Navigation::LoadingState Navigation::Loading() {
    LoadingState state;
    // From the moment the host asks for a load it is what the state describes, not the old
    // document: not the browser's empty first one while the page is being made, nor one the
    // browser may not even answer for while the new one's server keeps it waiting.
    if (navigationWaiting_ || mainFrameLoading_) {
        state.loading = true;
        return state;
    }
    const auto value = page_.Evaluate("[document.readyState, location.protocol]");
    if (!value || !value->is_array() || value->size() != 2) return state;
    const std::string readiness = StringOf(&(*value)[0]);
    state.failed = navigationFailed_ || StringOf(&(*value)[1]) == "chrome-error:";
    state.completed = readiness == "complete";
    state.loading = !state.completed;
    state.succeeded = state.completed && !state.failed;
    state.documentReady = readiness == "interactive" || state.completed;
    return state;
}

bool Navigation::History(Json& entries, int& current) {
    const auto result = page_.Call("Page.getNavigationHistory", Json::object());
    const Json* list = result ? Member(&*result, "entries") : nullptr;
    if (!list || !list->is_array()) return false;
    entries = *list;
    current = static_cast<int>(IntegerOf(Member(&*result, "currentIndex"), -1));
    if (entries.size() > 1 && StringOf(Member(&entries[0], "url")) == kEmptyDocument) {
        entries.erase(entries.begin());
        --current;
    }
    return current >= 0 && current < static_cast<int>(entries.size());
}

std::optional<Json> Navigation::HistoryEntry(int step) {
    Json entries;
    int current = 0;
    if (!History(entries, current)) return std::nullopt;
    const int target = current + step;
    if (target < 0 || target >= static_cast<int>(entries.size())) return std::nullopt;
    return entries[static_cast<std::size_t>(target)];
}

bool Navigation::CanGo(int step) { return HistoryEntry(step).has_value(); }

bool Navigation::Go(int step) {
    const auto entry = HistoryEntry(step);
    const Json* id = entry ? Member(&*entry, "id") : nullptr;
    if (!id || !id->is_number_integer()) return false;
    held_.SetNavigationType(WKE_NAVIGATION_BACK_FORWARD);
    page_.Send("Page.navigateToHistoryEntry", {{"entryId", *id}});
    return true;
}

void Navigation::Reload() {
    held_.SetNavigationType(WKE_NAVIGATION_RELOAD);
    page_.Send("Page.reload", Json::object());
}

void Navigation::StopLoading() { page_.Send("Page.stopLoading", Json::object()); }

// Until the host's first load commits, the page holds only the empty document it was made with:
// the address is the one the host asked for, none before it asks.
const std::string& Navigation::Url() {
    if (const auto entry = HistoryEntry(0)) url_ = StringOf(Member(&*entry, "url"));
    if (mainUrl_.empty() && (url_.empty() || url_ == kEmptyDocument)) url_ = address_;
    return url_;
}

const char* Navigation::FrameUrl(wkeWebFrameHandle frame) {
    if (frame == kMainFrame) return Url().c_str();
    const std::string* url = page_.frames().UrlOf(frame);
    return url ? url->c_str() : nullptr;
}

// Addresses

// An address the browser could not load shows as itself, not as the error page's.
void Navigation::OnFrameNavigated(const Json& params) {
    const Json* frame = Member(&params, "frame");
    const std::string unreachable = StringOf(Member(frame, "unreachableUrl"));
    const wkeWebFrameHandle handle = page_.FrameHandle(StringOf(Member(frame, "id")));
    if (handle == kMainFrame) {
        errorPage_ = !unreachable.empty();
        // The reason a navigation was asked for is that navigation's, heard by a routine or not.
        held_.SetNavigationType(WKE_NAVIGATION_OTHER);
        // A good load, however it came (back, reload, a link), ends a failure of the host's.
        if (unreachable.empty()) navigationFailed_ = false;
    }
    ReportUrl(handle, unreachable.empty() ? StringOf(Member(frame, "url")) : unreachable);
}

void Navigation::OnNavigatedWithinDocument(const Json& params) {
    ReportUrl(page_.FrameHandle(StringOf(Member(&params, "frameId"))), StringOf(Member(&params, "url")));
}

void Navigation::ReportUrl(wkeWebFrameHandle frame, const std::string& url) {
    page_.frames().SetUrl(frame, url);
    std::wstring text = engines::Utf8ToUtf16(url);
    const auto alive = page_.alive();
    if (frame == kMainFrame) {
        mainUrl_ = url;
        page_.Fire<PageEvent::UrlChanged>(AsString(text));
    }
    if (*alive) page_.Fire<PageEvent::UrlChanged2>(frame, AsString(text));
}

// Navigations

void Navigation::OnFrameStartedLoading(const Json& params) {
    if (page_.FrameHandle(StringOf(Member(&params, "frameId"))) == kMainFrame) mainFrameLoading_ = true;
}

void Navigation::OnFrameStoppedLoading(const Json& params) {
    if (page_.FrameHandle(StringOf(Member(&params, "frameId"))) == kMainFrame) mainFrameLoading_ = false;
}

// A frame moving to another process ("swap") stays the page's, under its id.
void Navigation::OnFrameDetached(const Json& params) {
    if (StringOf(Member(&params, "reason")) != "swap") page_.frames().Forget(StringOf(Member(&params, "frameId")));
}

void Navigation::OnFrameRequestedNavigation(const Json& params) {
    held_.SetNavigationType(NavigationTypeOf(StringOf(Member(&params, "reason"))));
}

// Loading

void Navigation::OnLifecycleEvent(const Json& params) {
    const std::string name = StringOf(Member(&params, "name"));
    const wkeWebFrameHandle frame = page_.FrameHandle(StringOf(Member(&params, "frameId")));
    const bool main = frame == kMainFrame;
    // The error page's own loading is not the page's; the blank page the view starts with is not one.
    if (main && (errorPage_ || mainUrl_.empty())) return;
    if (name == kDocumentReadyStep) {
        const auto alive = page_.alive();
        if (main) page_.Fire<PageEvent::DocumentReady>();
        if (*alive) page_.Fire<PageEvent::DocumentReady2>(frame);
    } else if (name == kLoadStep && main) {
        FireLoadingFinish(mainUrl_, WKE_LOADING_SUCCEEDED, {});
    }
}

void Navigation::FireLoadingFinish(const std::string& url, wkeLoadingResult result, const std::string& reason) {
    std::wstring wideUrl = engines::Utf8ToUtf16(url);
    std::wstring wideReason = engines::Utf8ToUtf16(reason);
    page_.Fire<PageEvent::LoadingFinish>(AsString(wideUrl), result, AsString(wideReason));
}

}  // namespace browser

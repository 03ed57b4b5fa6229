#include "engines/browser/network.h"

#include "engines/browser/base64.h"
#include "engines/browser/cookies.h"
#include "engines/browser/routine_values.h"
#include "page_scripts.h"

namespace browser {
namespace {

// A body or a stream's chunk as the browser answers it: text, or base64 when it says so. Bytes
// that are not good base64 are handed over as nothing, not as what came before the fault.
std::vector<BYTE> BodyBytes(const Json* result, const char* field) {
    const std::string text = StringOf(Member(result, field));
    const Json* encoded = Member(result, "base64Encoded");
    std::vector<BYTE> bytes;
    if (!encoded || *encoded != true) return {text.begin(), text.end()};
    if (!DecodeBase64(text, bytes)) bytes.clear();
    return bytes;
}

}  // namespace

Network::Network(Page& page, Navigation& navigation) : page_(page), navigation_(navigation) {
    page_.handlers().On("Network.requestWillBeSent", this, &Network::OnRequestWillBeSent);
    page_.handlers().On("Network.responseReceived", this, &Network::OnResponseReceived);
    page_.handlers().On("Network.loadingFinished", this, &Network::OnLoadingFinished);
    page_.handlers().On("Network.loadingFailed", this, &Network::OnLoadingFailed);
    page_.handlers().On("Fetch.authRequired", this, &Network::OnAuthRequired);
    page_.handlers().On("Page.downloadWillBegin", this, &Network::OnDownloadWillBegin);
    page_.handlers().OnSession([this](Session& session, bool) { SetUp(session); });
}

void Network::Reset() {
    requests_.clear();
    proxyAnswered_.clear();
}

// The browser honours the cache switch only while its network domain reports to the engine, as
// it does on every session of a page.
void Network::SetUp(Session& session) {
    if (!page_.state().cookieEnabled) session.Send("Emulation.setDocumentCookieDisabled", {{"disabled", true}});
    if (!memoryCacheEnabled_) session.Send("Network.setCacheDisabled", {{"cacheDisabled", true}});
}

void Network::SetCookie(const std::string& url, const std::string& line) {
    if (auto parameters = CookieParameters(url.empty() ? navigation_.Url() : url, line))
        page_.Send("Network.setCookie", *parameters);
}

const std::string& Network::Cookies() {
    cookies_.clear();
    const std::string& address = navigation_.Url();
    if (address.empty()) return cookies_;
    const auto result = page_.Call("Network.getCookies", {{"urls", {address}}});
    cookies_ = CookieLine(result ? &*result : nullptr);
    return cookies_;
}

// Waited for (bounded), as a navigation sent right after it could still meet the old setting.
void Network::SetCookiesEnabled(bool enabled) {
    page_.state().cookieEnabled = enabled;
    page_.CallOnEach("Emulation.setDocumentCookieDisabled", {{"disabled", !enabled}});
}

// Waited for (bounded), as a load sent right after it could still meet the cache.
void Network::SetMemoryCacheEnabled(bool enabled) {
    memoryCacheEnabled_ = enabled;
    page_.CallOnEach("Network.setCacheDisabled", {{"cacheDisabled", !enabled}});
}

void Network::SetProxyCredentials(std::string user, std::string password) {
    proxyUser_ = std::move(user);
    proxyPassword_ = std::move(password);
    proxyAnswered_.clear();
}

// The view's proxy asks for credentials: it gets them once per request; asked again (they were
// wrong), the request fails. Servers asking are the browser's business.
void Network::OnAuthRequired(const Json& params, const Page::Source& from) {
    const std::string requestId = StringOf(Member(&params, "requestId"));
    const bool proxy = StringOf(Member(Member(&params, "authChallenge"), "source")) == "Proxy";
    Json response = {{"response", proxy ? "CancelAuth" : "Default"}};
    if (proxy && !proxyUser_.empty() && proxyAnswered_.insert(requestId).second)
        response = {{"response", "ProvideCredentials"}, {"username", proxyUser_}, {"password", proxyPassword_}};
    from.session->Send("Fetch.continueWithAuth", {{"requestId", requestId}, {"authChallengeResponse", response}});
}

void* Network::JobOf(const std::string& requestId) {
    auto found = requests_.find(requestId);
    return found == requests_.end() ? nullptr : found->second.job;
}

void Network::OnRequestWillBeSent(const Json& params) {
    const std::string requestId = StringOf(Member(&params, "requestId"));
    const std::string url = StringOf(Member(Member(&params, "request"), "url"));
    const bool mainDocument = StringOf(Member(&params, "type")) == "Document" &&
                              page_.FrameHandle(StringOf(Member(&params, "frameId"))) == kMainFrame;
    auto [found, added] = requests_.try_emplace(requestId, Request{url, nullptr, mainDocument});
    if (!added) return void(found->second.url = url);  // a redirect: the same request, a new address
    found->second.job = reinterpret_cast<void*>(nextJob_++);
    page_.Fire<PageEvent::LoadUrlBegin>(url.c_str(), found->second.job);
}

void Network::OnResponseReceived(const Json& params) {
    const std::string requestId = StringOf(Member(&params, "requestId"));
    const std::string url = StringOf(Member(Member(&params, "response"), "url"));
    page_.Fire<PageEvent::NetResponse>(url.c_str(), JobOf(requestId));
}

// The body comes with the request's end when a routine wants it, from the session that made the
// request: the page's, or a frame's in another process.
void Network::OnLoadingFinished(const Json& params, const Page::Source& from) {
    const std::string requestId = StringOf(Member(&params, "requestId"));
    const auto request = Take(requests_, requestId);
    if (!request || !page_.Subscribed(PageEvent::LoadUrlEnd)) return;
    page_.SendThen(from.session, "Network.getResponseBody", {{"requestId", requestId}},
                   [this, request = *request](const Json* result) {
                       const std::vector<BYTE> bytes = BodyBytes(result, "body");
                       page_.Fire<PageEvent::LoadUrlEnd>(request.url.c_str(), request.job,
                                                         static_cast<const void*>(bytes.data()),
                                                         static_cast<int>(bytes.size()));
                   });
}

// A document of the main frame that failed ends its loading (what the browser refused before it
// became a request is reported with the host's navigation).
void Network::OnLoadingFailed(const Json& params) {
    const auto request = Take(requests_, StringOf(Member(&params, "requestId")));
    if (!request || !request->mainDocument) return;
    const std::string error = StringOf(Member(&params, "errorText"));
    const Json* canceled = Member(&params, "canceled");
    const bool wasCanceled = BoolOf(canceled) || error == "net::ERR_ABORTED";
    navigation_.FireLoadingFinish(request->url, wasCanceled ? WKE_LOADING_CANCELED : WKE_LOADING_FAILED, error);
}

void Network::OnDownloadWillBegin(const Json& params) {
    page_.Fire<PageEvent::Download>(StringOf(Member(&params, "url")).c_str());
}

// A web address's icon comes through the browser's own loader, as the page's origin would not
// let its fetch read another origin's icon.
bool Network::RequestFavicon(wkeNetGetFaviconRoutine routine, void* param) {
    if (!page_.session() || !routine) return false;
    page_.SendThen("Runtime.evaluate", {{"expression", scripts::kFaviconAddress}, {"returnByValue", true}},
                   [this, routine, param](const Json* result) {
                       const std::string url = StringOf(Member(Member(result, "result"), "value"));
                       const wkeWebView handle = page_.handle();
                       auto give = [handle, routine, param, url](const std::vector<BYTE>& bytes) {
                           const wkeBytes icon{bytes.data(), bytes.size()};
                           routine(handle, param, url.c_str(), &icon);
                       };
                       if (url.rfind("http:", 0) == 0 || url.rfind("https:", 0) == 0)
                           LoadResource(url, std::move(give));
                       else
                           FetchInPage(url, std::move(give));
                   });
    return true;
}

void Network::LoadResource(const std::string& url, Give give) {
    const std::shared_ptr<Session>& session = page_.session();
    const Json request = {{"frameId", session ? session->target() : std::string()},
                          {"url", url},
                          {"options", {{"disableCache", false}, {"includeCredentials", true}}}};
    page_.SendThen("Network.loadNetworkResource", request, [this, give](const Json* result) {
        const Json* resource = Member(result, "resource");
        const std::string stream = StringOf(Member(resource, "stream"));
        const Json* success = Member(resource, "success");
        const bool loaded = success && *success == true && NumberOf(Member(resource, "httpStatusCode")) < 400;
        if (stream.empty()) return give({});
        ReadStream(stream, std::make_shared<std::vector<BYTE>>(),
                   [give, loaded](const std::vector<BYTE>& bytes) { give(loaded ? bytes : std::vector<BYTE>()); });
    });
}

// Chunk by chunk until its end, then the stream is closed.
void Network::ReadStream(const std::string& stream, std::shared_ptr<std::vector<BYTE>> bytes, Give give) {
    page_.SendThen("IO.read", {{"handle", stream}}, [this, stream, bytes, give](const Json* result) {
        const std::vector<BYTE> chunk = BodyBytes(result, "data");
        bytes->insert(bytes->end(), chunk.begin(), chunk.end());
        const Json* end = Member(result, "eof");
        if (result && !(end && *end == true)) return ReadStream(stream, bytes, give);
        page_.Send("IO.close", {{"handle", stream}});
        give(result ? *bytes : std::vector<BYTE>());
    });
}

void Network::FetchInPage(const std::string& url, Give give) {
    const std::string call = std::string("(") + scripts::kFaviconFetch + ")(" + Json(url).dump() + ")";
    page_.SendThen("Runtime.evaluate", {{"expression", call}, {"returnByValue", true}, {"awaitPromise", true}},
                   [give](const Json* result) {
                       std::vector<BYTE> bytes;
                       if (!DecodeBase64(StringOf(Member(Member(result, "result"), "value")), bytes)) bytes.clear();
                       give(bytes);
                   });
}

}  // namespace browser

#include "engines/browser/held_requests.h"

#include <cstring>
#include <utility>

#include "engines/browser/base64.h"
#include "engines/browser/routine_values.h"

namespace browser {
namespace {

Json HeaderList(const Json* headers, const std::string& contentType) {
    Json list = Json::array();
    if (headers && headers->is_object())
        for (const auto& [name, value] : headers->items())
            if (value.is_string() && _stricmp(name.c_str(), "Content-Type") != 0)
                list.push_back({{"name", name}, {"value", value}});
    list.push_back({{"name", "Content-Type"}, {"value", contentType}});
    return list;
}

}  // namespace

HeldRequests::HeldRequests(Page& page) : page_(page) {
    page_.handlers().On("Fetch.requestPaused", this, &HeldRequests::OnRequestPaused);
    page_.handlers().OnSession([this](Session& session, bool page) {
        if (page) interception_ = WantedInterception();
        if (interception_ != Interception::None) SendInterception(session);
    });
}

void HeldRequests::LoadAddress(const std::string& address) {
    DropPending();
    // The host asks for what the address itself holds, not for a document it gave there before.
    documents_.Forget(address);
}

void HeldRequests::LoadPost(std::string body) {
    hostDocumentPending_ = false;
    pendingPost_ = std::move(body);
}

void HeldRequests::LoadDocument(const std::string& address, std::string html, bool opaque) {
    pendingPost_.reset();
    documents_.Keep(address, std::move(html), opaque);
    hostDocumentPending_ = true;
}

void HeldRequests::DropPending() {
    pendingPost_.reset();
    hostDocumentPending_ = false;
}

void HeldRequests::HoldEveryRequest(bool every) {
    everyRequest_ = every;
    ApplyInterception();
}

// The browser holds document requests for the host only while it has a reason to see them: a
// navigation routine, or a POST to make. A proxy with credentials needs every request held, for
// the browser asks for the credentials of one that is held.
HeldRequests::Interception HeldRequests::WantedInterception() const {
    if (everyRequest_) return Interception::All;
    if (page_.Subscribed(PageEvent::Navigation) || pendingPost_ || !documents_.empty()) return Interception::Documents;
    return Interception::None;
}

void HeldRequests::ApplyInterception() {
    const Interception wanted = WantedInterception();
    if (!page_.session() || wanted == interception_) return;
    interception_ = wanted;
    SendInterception(*page_.session());
    for (const std::shared_ptr<Session>& frame : page_.frames().RemoteSessions()) SendInterception(*frame);
}

// A frame drawn in another process navigates inside it through its own session.
void HeldRequests::SendInterception(Session& session) const {
    if (interception_ == Interception::All)
        session.Send("Fetch.enable", {{"patterns", {{{"urlPattern", "*"}}}}, {"handleAuthRequests", true}});
    else if (interception_ == Interception::Documents)
        session.Send("Fetch.enable", {{"patterns", {{{"urlPattern", "*"}, {"resourceType", "Document"}}}}});
    else
        session.Send("Fetch.disable", Json::object());
}

// A held document request: the host's POST gets its body, the host's document is the answer to
// its address's request (the host's own load at once; a reload, a step through history or the page
// made again once the navigation routine allows it); otherwise the routine decides whether it goes on.
void HeldRequests::OnRequestPaused(const Json& params, const Page::Source& from) {
    const std::string requestId = StringOf(Member(&params, "requestId"));
    const Json* request = Member(&params, "request");
    // The pause's own session (a frame's in another process answers there); held by the
    // routine's call: the routine may destroy the view.
    const std::shared_ptr<Session> session = from.session;
    const bool document = StringOf(Member(&params, "resourceType")) == "Document";
    const bool mainDocument = document && page_.FrameHandle(StringOf(Member(&params, "frameId"))) == kMainFrame;
    const std::optional<HostDocuments::Document> given = mainDocument && StringOf(Member(request, "method")) == "GET"
                                                             ? documents_.At(StringOf(Member(request, "url")))
                                                             : std::nullopt;
    if (!document || (!pendingPost_ && !given && !page_.Subscribed(PageEvent::Navigation))) {
        // Held only for the proxy's credentials.
        session->Send("Fetch.continueRequest", {{"requestId", requestId}});
        return;
    }
    if (pendingPost_ && mainDocument) {
        const std::string body = EncodeBase64(pendingPost_->data(), pendingPost_->size());
        pendingPost_.reset();
        session->Send("Fetch.continueRequest",
                      {{"requestId", requestId},
                       {"method", "POST"},
                       {"postData", body},
                       {"headers", HeaderList(Member(request, "headers"), "application/x-www-form-urlencoded")}});
        return ApplyInterception();
    }
    if (given && std::exchange(hostDocumentPending_, false)) return HostDocuments::Answer(*session, requestId, *given);
    wkeNavigationType type = nextType_;
    nextType_ = WKE_NAVIGATION_OTHER;
    // A form's POST made again by a reload or a step through history is a resubmission.
    if (StringOf(Member(request, "method")) == "POST") {
        if (type == WKE_NAVIGATION_OTHER) type = WKE_NAVIGATION_FORM_SUBMIT;
        if (type == WKE_NAVIGATION_RELOAD || type == WKE_NAVIGATION_BACK_FORWARD) type = WKE_NAVIGATION_FORM_RESUBMIT;
    }
    std::wstring url = Wide(Member(request, "url"));
    const bool allowed = page_.Fire<PageEvent::Navigation>(type, AsString(url)).value_or(1) != 0;
    if (allowed && given)
        HostDocuments::Answer(*session, requestId, *given);
    else if (allowed)
        session->Send("Fetch.continueRequest", {{"requestId", requestId}});
    else
        session->Send("Fetch.failRequest", {{"requestId", requestId}, {"errorReason", "Aborted"}});
}

}  // namespace browser

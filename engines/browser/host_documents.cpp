/*
 * Keeps up to kKept documents the host gave, one per address cut at its fragment and made
 * canonical, and drops the oldest first. A held request for a kept address is answered with a 200
 * HTML response built from it.
 */
#include "engines/browser/host_documents.h"

#include <algorithm>

#include "engines/browser/address.h"
#include "engines/browser/base64.h"

namespace browser {
namespace {

// A sandbox that allows all but a document's own origin: the opaque origin of a data URL's.
constexpr const char* kOpaqueOrigin =
    "sandbox allow-downloads allow-forms allow-modals allow-orientation-lock allow-pointer-lock allow-popups"
    " allow-popups-to-escape-sandbox allow-presentation allow-scripts allow-top-navigation";

// As the browser names the address in the request for it, which is then the document's.
std::string KeyOf(const std::string& address) { return CanonicalAddress(address.substr(0, address.find('#'))); }

}  // namespace

void HostDocuments::Keep(const std::string& address, std::string html, bool opaque) {
    // Forgetting first keeps one entry per address and moves a document kept again to the newest
    // end. With nine different addresses kept in turn, the first one is popped.
    Forget(address);
    documents_.push_back(Document{KeyOf(address), std::move(html), opaque});
    if (documents_.size() > kKept) documents_.pop_front();
}

void HostDocuments::Forget(const std::string& address) {
    const std::string kept = KeyOf(address);
    documents_.erase(std::remove_if(documents_.begin(), documents_.end(),
                                    [&](const Document& document) { return document.address == kept; }),
                     documents_.end());
}

std::optional<HostDocuments::Document> HostDocuments::At(const std::string& url) const {
    // The URL is compared as given with the stored keys, so it matches only when it is already in
    // KeyOf's form.
    for (const Document& document : documents_)
        if (url == document.address) return document;
    return std::nullopt;
}

void HostDocuments::Answer(Session& session, const std::string& requestId, const Document& document) {
    Json headers = {{{"name", "Content-Type"}, {"value", "text/html; charset=utf-8"}}};
    // The sandbox leaves out allow-same-origin, which gives the document an opaque origin.
    if (document.opaque) headers.push_back({{"name", "Content-Security-Policy"}, {"value", kOpaqueOrigin}});
    // The body is sent base64-encoded, as Fetch.fulfillRequest takes it.
    session.Send("Fetch.fulfillRequest", {{"requestId", requestId},
                                          {"responseCode", 200},
                                          {"responseHeaders", std::move(headers)},
                                          {"body", EncodeBase64(document.html.data(), document.html.size())}});
}

}  // namespace browser

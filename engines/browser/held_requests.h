// The document requests the browser holds for the view, and what answers each: the body of the
// host's POST, a document the host gave as text (kept at its address and served again on a reload,
// a step through history, a crash or a restart), or the navigation routine, told the navigation's
// type. Which requests are held follows what the view needs: documents while any of these may
// apply, every request while a proxy's credentials wait for the browser to ask for them.
#pragma once

#include <optional>
#include <string>

#include "engines/browser/host_documents.h"
#include "engines/browser/page.h"

namespace browser {

class HeldRequests {
public:
    explicit HeldRequests(Page& page);

    // The host's next load: nothing of its earlier ones is carried; for the host's own address,
    // a document it gave there before is forgotten.
    void LoadAddress(const std::string& address);
    // The host's next load is a form's POST with this body.
    void LoadPost(std::string body);
    // The host's next load is its own document at `address`, kept there from now on.
    void LoadDocument(const std::string& address, std::string html, bool opaque);
    // The next page is not the host's load: nothing of its earlier ones is carried.
    void DropPending();
    // The type the next navigation of the page is given (its reason, as the page or the host asked).
    void SetNavigationType(wkeNavigationType type) { nextType_ = type; }

    // Every request held (for a proxy's credentials), or only documents when the view needs them.
    void HoldEveryRequest(bool every);
    void ApplyInterception();

private:
    enum class Interception { None, Documents, All };
    Interception WantedInterception() const;
    // Tells a session of the page (its own, or a frame's) which requests to hold.
    void SendInterception(Session& session) const;
    void OnRequestPaused(const Json& params, const Page::Source& from);

    Page& page_;
    Interception interception_ = Interception::None;
    bool everyRequest_ = false;
    wkeNavigationType nextType_ = WKE_NAVIGATION_OTHER;
    std::optional<std::string> pendingPost_;  // the body of the host's next navigation
    HostDocuments documents_;
    bool hostDocumentPending_ = false;  // the host's own load of the newest is on its way
};

}  // namespace browser

#include "engines/browser/opened_windows.h"

#include <utility>

#include "engines/browser/address.h"
#include "engines/browser/routine_values.h"
#include "engines/browser/view.h"

namespace browser {
namespace {

// A page may ask for any address; only web, data and file addresses are followed.
bool OpensInAView(const std::string& url) {
    const std::string scheme = SchemeOf(url);
    return scheme == "http" || scheme == "https" || scheme == "data" || scheme == "file";
}

}  // namespace

OpenedWindows::OpenedWindows(Page& page, Navigation& navigation, Script& script)
    : page_(page), navigation_(navigation) {
    page_.handlers().On("Page.windowOpen", this, &OpenedWindows::OnWindowOpen);
    page_.handlers().On("Target.attachedToTarget", this, &OpenedWindows::OnWindowMade);
    script.OnReport("opening", 2, [this](const Json& event, const Page::Source&, std::int64_t) {
        openingType_ = StringOf(&event[1]) == "link" ? WKE_NAVIGATION_LINK_CLICK : WKE_NAVIGATION_FORM_SUBMIT;
        openingUrl_ = StringOf(&event[2]);
    });
}

// The page that opened them is gone: nothing waits for them, and they may close as they are.
void OpenedWindows::Reset() {
    for (const Made& made : made_) page_.browser().CloseTarget(made.target);
    made_.clear();
    asked_.clear();
}

void OpenedWindows::OnWindowOpen(const Json& params, const Page::Source&) {
    Asked asked{StringOf(Member(&params, "url")), {}, BoolOf(Member(&params, "userGesture"))};
    if (const Json* list = Member(&params, "windowFeatures"); list && list->is_array())
        for (const Json& feature : *list) {
            if (!asked.features.empty()) asked.features += L',';
            asked.features += Wide(&feature);
        }
    // A form's GET address carries its fields after its action's.
    if (!openingUrl_.empty() && asked.url.rfind(openingUrl_, 0) == 0) asked.type = openingType_;
    openingUrl_.clear();
    asked_.push_back(std::move(asked));
    ShowWindows();
}

void OpenedWindows::OnWindowMade(const Json& params, const Page::Source&) {
    made_.push_back(
        {StringOf(Member(&params, "sessionId")), StringOf(Member(Member(&params, "targetInfo"), "targetId"))});
    ShowWindows();
}

// Its server never hears of it.
void OpenedWindows::Refuse(const Made& made, const std::string& url) {
    page_.browser().heldPages().Close(made.session, made.target, FromServer(url));
}

void OpenedWindows::ShowWindows() {
    while (!asked_.empty() && !made_.empty()) {
        const Asked asked = std::move(asked_.front());
        const Made made = std::move(made_.front());
        asked_.pop_front();
        made_.pop_front();
        const auto alive = page_.alive();
        Show(asked, made);
        if (!*alive) return;
    }
}

// The page that opened the window waits for it meanwhile: what the routine asks of that page's
// document is answered only once the window runs or is closed.
void OpenedWindows::Show(const Asked& asked, const Made& made) {
    if (!OpensInAView(asked.url)) return Refuse(made, asked.url);
    std::wstring url = engines::Utf8ToUtf16(asked.url);
    std::wstring features = asked.features;
    forUserAction_ = asked.userGesture;
    const auto alive = page_.alive();
    const auto chosen = page_.Fire<PageEvent::CreateView>(asked.type, AsString(url), AsString(features));
    if (!*alive) return;  // the opener is gone, and the window with it (Reset)
    forUserAction_.reset();
    View* other = chosen && *chosen != page_.handle() ? ViewOf(*chosen) : nullptr;
    if (other) return other->ShowWindow(made.session, made.target, asked.url);
    Refuse(made, asked.url);
    if (!chosen || *chosen == page_.handle()) navigation_.Navigate(asked.url);
}

}  // namespace browser

#include "engines/browser/attachment.h"

#include "engines/browser/address.h"

namespace browser {

void Attachment::Attach() {
    if (attaching_ || page_.session()) return;
    if (context_.empty() && !proxy_.empty()) return MakeContextThenAttach();
    attaching_ = true;
    Browser& browser = page_.browser();
    const PageRequest request{&browser, page_.channel(), page_.link(), this, page_.generation()};
    Json target = {{"url", kEmptyDocument}, {"newWindow", true}, {"focus", false}};
    if (!context_.empty()) target["browserContextId"] = context_;
    const bool sent =
        browser.browserSession().Send("Target.createTarget", std::move(target), [request](const Json* created) {
            const std::string id = StringOf(Member(created, "targetId"));
            if (id.empty()) return request.Abandon();
            request.AttachTo(id);
        });
    if (!sent) attaching_ = false;
}

// On the reader's thread: it reads nothing of the view's but what it was given.
void Attachment::PageRequest::AttachTo(const std::string& target) const {
    const PageRequest request = *this;
    const bool sent = browser->browserSession().Send(
        "Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, [request, target](const Json* attached) {
            const std::string id = StringOf(Member(attached, "sessionId"));
            auto held = request.channel.lock();
            auto link = request.link.lock();
            std::shared_ptr<Session> session =
                id.empty() || !held || !link ? nullptr : request.browser->Route(id, target, link);
            if (!session) {
                // The view went away meanwhile: its page goes too.
                request.browser->CloseTarget(target);
                return request.Abandon();
            }
            held->Post([attachment = request.attachment, session, generation = request.generation] {
                attachment->OnAttached(session, generation);
            });
        });
    if (!sent) Abandon();
}

void Attachment::PageRequest::Abandon() const {
    if (auto held = channel.lock()) held->Post([attachment = attachment] { attachment->attaching_ = false; });
}

void Attachment::OnAttached(const std::shared_ptr<Session>& session, unsigned generation) {
    page_.Enter(__func__);
    attaching_ = false;
    if (generation != page_.generation()) return;  // that browser is gone
    page_.SetSession(session);
    attached_();
}

void Attachment::OnLost() {
    page_.Lose();
    context_.clear();  // the browser's contexts go with it
    attaching_ = false;
    lost_();
}

void Attachment::OnPageGone() {
    if (page_.session()) page_.browser().CloseTarget(page_.session()->target());
    DisposeContext();
    OnLost();
    Attach();
}

void Attachment::SetProxy(std::string server) {
    if (server == proxy_) return;
    proxy_ = std::move(server);
    if (page_.session()) RemakePage();
}

void Attachment::RemakeIfProxyChanged() {
    if (contextProxy_ != proxy_) RemakePage();
}

void Attachment::RemakePage() {
    if (!context_.empty())
        DisposeContext();
    else if (page_.session())
        page_.browser().CloseTarget(page_.session()->target());
}

void Attachment::MakeContextThenAttach() {
    if (makingContext_) return;
    makingContext_ = true;
    const unsigned generation = page_.generation();
    const std::string proxy = proxy_;
    std::weak_ptr<Channel> channel = page_.channel();
    Attachment* self = this;
    Session& browser = page_.browser().browserSession();
    // A context nobody will use (its view is gone, or the answer came for an earlier page) goes.
    auto dispose = [&browser](const std::string& context) {
        if (!context.empty()) browser.Send("Target.disposeBrowserContext", {{"browserContextId", context}});
    };
    const bool sent = browser.Send("Target.createBrowserContext", {{"proxyServer", proxy}, {"disposeOnDetach", true}},
                                   [channel, self, generation, proxy, dispose](const Json* result) {
                                       const std::string context = StringOf(Member(result, "browserContextId"));
                                       auto held = channel.lock();
                                       if (!held) return dispose(context);
                                       held->Post([self, generation, proxy, context, dispose] {
                                           self->makingContext_ = false;
                                           // Without its context the page is not made: its requests would bypass the
                                           // proxy.
                                           if (context.empty()) return;
                                           if (generation != self->page_.generation()) return dispose(context);
                                           self->context_ = context;
                                           self->contextProxy_ = proxy;
                                           if (proxy != self->proxy_) return self->RemakePage();
                                           self->Attach();
                                       });
                                   });
    if (!sent) makingContext_ = false;
}

void Attachment::ClosePage() {
    if (page_.session()) page_.browser().ClosePage(*page_.session());
}

void Attachment::DisposeContext() {
    if (context_.empty()) return;
    page_.browser().browserSession().Send("Target.disposeBrowserContext", {{"browserContextId", context_}});
    context_.clear();
    contextProxy_.clear();
}

}  // namespace browser

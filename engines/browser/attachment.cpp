/*
 * Makes and keeps the view's page in the browser, either by taking the spare page or by creating a
 * target and attaching to it. While a proxy is set, MakeContextThenAttach first makes the view's
 * own browser context. Answers arrive on the reader's thread inside a PageRequest, which routes
 * the session and posts OnAttached to the view's channel. The generation captured with each
 * request lets each later step drop an answer meant for an earlier page. attaching_ and adopting_
 * mark a page under way so no second one starts.
 */
#include "engines/browser/attachment.h"

#include "engines/browser/address.h"

namespace browser {

void Attachment::Attach() {
    // One page at a time: a request in flight or a held session ends the call.
    if (attaching_ || page_.session()) return;
    Browser& browser = page_.browser();
    if (context_.empty() && !proxy_.empty()) {
        browser.sparePage().LetGo();  // made in the default context, where this view's requests may not go
        return MakeContextThenAttach();
    }
    attaching_ = true;
    const PageRequest request = Request();
    // The spare page lives in the default context, so it is taken only when the view has no
    // context of its own. An empty session from it falls back to AttachAnew.
    const bool spare = context_.empty() && browser.sparePage().Take([request](const std::string& session,
                                                                              const std::string& target, bool waiting) {
        if (session.empty()) return request.AttachAnew();
        request.Route(session, target, waiting);
    });
    if (spare) return;
    Json target = {{"url", kEmptyDocument}, {"newWindow", true}, {"focus", false}};
    if (!context_.empty()) target["browserContextId"] = context_;
    const bool sent =
        browser.browserSession().Send("Target.createTarget", std::move(target), [request](const Json* created) {
            const std::string id = StringOf(Member(created, "targetId"));
            if (id.empty()) return request.Abandon();
            // The browser's session on the page, held before it runs: set up first, then let run.
            const std::string session = request.browser->heldPages().Claim(id);
            if (!session.empty()) return request.Route(session, id, true);
            // A target the browser did not hold is attached to here; it is not waiting, so it is
            // never let run later.
            request.AttachTo(id);
        });
    // A request that was never sent gets no answer, so the flag is cleared here; otherwise Attach
    // would never try again.
    if (!sent) attaching_ = false;
}

Attachment::PageRequest Attachment::Request() {
    // The generation is taken now; answers carry it back and are dropped once the page's
    // generation has moved on.
    return {&page_.browser(), page_.channel(), page_.link(), this, page_.generation()};
}

// On the reader's thread: it reads nothing of the view's but what it was given.
void Attachment::PageRequest::AttachTo(const std::string& target) const {
    const PageRequest request = *this;
    const bool sent = browser->browserSession().Send(
        "Target.attachToTarget", {{"targetId", target}, {"flatten", true}}, [request, target](const Json* attached) {
            request.Route(StringOf(Member(attached, "sessionId")), target, false);
        });
    if (!sent) Abandon();
}

void Attachment::PageRequest::Route(const std::string& id, const std::string& target, bool waiting) const {
    auto held = channel.lock();
    auto viewLink = link.lock();
    std::shared_ptr<Session> session =
        id.empty() || !held || !viewLink ? nullptr : browser->Route(id, target, viewLink);
    if (!session) {
        // The view went away meanwhile: its page goes too.
        if (waiting)
            browser->heldPages().Close(id, target, false);
        else if (!target.empty())
            browser->CloseTarget(target);
        return Abandon();
    }
    // The attachment's fields are changed only in work posted to the view's channel, never on the
    // reader's thread.
    held->Post([attachment = attachment, session, generation = generation, waiting] {
        attachment->OnAttached(session, generation, waiting);
    });
}

void Attachment::PageRequest::Abandon() const {
    if (auto held = channel.lock())
        held->Post([attachment = attachment, generation = generation] {
            // An answer for an earlier page must not clear the flags of the page being made now.
            if (generation != attachment->page_.generation()) return;
            attachment->attaching_ = false;
            attachment->adopting_ = {};
        });
}

void Attachment::PageRequest::AttachAnew() const {
    if (auto held = channel.lock())
        held->Post([attachment = attachment, generation = generation] {
            if (generation != attachment->page_.generation()) return;
            attachment->attaching_ = false;
            attachment->Attach();
        });
}

void Attachment::OnAttached(const std::shared_ptr<Session>& session, unsigned generation, bool waiting) {
    page_.Enter(__func__);
    // That browser is gone, or the view shows another page's window now.
    if (generation != page_.generation()) {
        // A held page that no view set up is closed through the held pages.
        if (waiting) return page_.browser().heldPages().Close(session->id(), session->target(), false);
        return page_.browser().ClosePage(*session);
    }
    attaching_ = false;
    adopting_ = {};
    page_.SetSession(session);
    // attached_ runs before runIfWaitingForDebugger, so a held page runs only once it is set up.
    attached_();
    if (waiting) session->Send("Runtime.runIfWaitingForDebugger", Json::object());
}

void Attachment::LetPageGo() {
    if (!page_.session() && !attaching_) return;
    if (page_.session()) page_.browser().ClosePage(*page_.session());
    page_.Lose();
    attaching_ = false;
    adopting_ = {};
    lost_();
}

// The session is routed on the reader's thread, as every page's is: the answer about the target
// brings the work there.
void Attachment::Adopt(const std::string& session, const std::string& target) {
    page_.Enter(__func__);
    // Set at once, so an Attach in the meantime makes no page of its own.
    attaching_ = true;
    adopting_ = {session, target};
    const PageRequest request = Request();
    const bool sent = page_.browser().browserSession().Send("Target.getTargetInfo", {{"targetId", target}},
                                                            [request, session, target](const Json* info) {
                                                                if (!info)
                                                                    return request.Abandon();  // the window is gone
                                                                request.Route(session, target, true);
                                                            });
    if (sent) return;
    attaching_ = false;
    adopting_ = {};
}

void Attachment::OnLost() {
    page_.Lose();
    context_.clear();  // the browser's contexts go with it
    attaching_ = false;
    adopting_ = {};
    lost_();
}

void Attachment::OnPageGone() {
    // The context is disposed before OnLost, because OnLost clears context_ without disposing it.
    // The Attach that follows makes a fresh page, and a fresh context if a proxy is set.
    if (page_.session()) page_.browser().CloseTarget(page_.session()->target());
    DisposeContext();
    OnLost();
    Attach();
}

void Attachment::SetProxy(std::string server) {
    // An unchanged proxy keeps the page; without a session, nothing is remade here.
    if (server == proxy_) return;
    proxy_ = std::move(server);
    if (page_.session()) RemakePage();
}

void Attachment::RemakeIfProxyChanged() {
    if (contextProxy_ != proxy_) RemakePage();
}

void Attachment::RemakePage() {
    // With a context, only the context is disposed here; only a page in the default context is
    // closed by its target.
    if (!context_.empty())
        DisposeContext();
    else if (page_.session())
        page_.browser().CloseTarget(page_.session()->target());
}

void Attachment::MakeContextThenAttach() {
    if (makingContext_) return;
    makingContext_ = true;
    // Generation and proxy are captured at the request, so the answer can be checked against the
    // view's state when it arrives.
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
                                           // The proxy changed while the context was being made:
                                           // RemakePage disposes this just-stored context instead
                                           // of attaching in it.
                                           if (proxy != self->proxy_) return self->RemakePage();
                                           self->Attach();
                                       });
                                   });
    if (!sent) makingContext_ = false;
}

void Attachment::ClosePage() {
    if (page_.session()) page_.browser().ClosePage(*page_.session());
    // A window still being adopted has no session in page_ yet, so it is closed through the
    // browser's held pages.
    if (!adopting_.first.empty()) page_.browser().heldPages().Close(adopting_.first, adopting_.second, false);
}

void Attachment::DisposeContext() {
    if (context_.empty()) return;
    page_.browser().browserSession().Send("Target.disposeBrowserContext", {{"browserContextId", context_}});
    // Both fields clear together; RemakeIfProxyChanged then compares proxy_ with an empty string.
    context_.clear();
    contextProxy_.clear();
}

}  // namespace browser

/*
 * Routes the page's commands to its session or its frames' sessions, and the page's events back to
 * the registered handlers through Dispatch. Dispatch drops any event that is not from the current
 * page session or from a frame registered in frames_. SetSession and Lose replace or drop the
 * session; with no session, sends do nothing and calls return nullopt. Replies to SendThen are
 * re-posted onto the view's channel, so `then` runs on the view's thread.
 */
#include "engines/browser/page.h"

namespace browser {

void Page::SetSession(std::shared_ptr<Session> session) {
    session_ = std::move(session);
    // A new session starts with no frames, so frames of the old session no longer pass Dispatch's
    // check.
    frames_.Clear();
}

void Page::Lose() {
    // Bumped before the session is dropped, so generation() differs from any value read before the
    // loss.
    ++generation_;
    session_.reset();
}

void Page::Send(const char* method, Json params) {
    thread_.Enter(__func__);
    if (session_) session_->Send(method, std::move(params));
}

bool Page::SendInput(const char* method, Json params) {
    thread_.Enter(__func__);
    return session_ && session_->Send(method, std::move(params));
}

void Page::SendThen(const std::shared_ptr<Session>& to, const char* method, Json params,
                    std::function<void(const Json* result)> then, WhenLinkEnds whenLinkEnds) {
    thread_.Enter(__func__);
    if (!to) return;
    // Held weakly: once the channel is gone, the reply is dropped instead of posted.
    std::weak_ptr<Channel> channel = channel_;
    to->Send(method, std::move(params), [channel, then, session = to, whenLinkEnds](const Json* result) {
        auto held = channel.lock();
        // With Drop, a missing result from a session that is no longer linked calls nothing; with
        // Answer, `then` gets null.
        if (!held || (!result && whenLinkEnds == WhenLinkEnds::Drop && !session->linked())) return;
        std::optional<Json> copy;
        // The reply is copied because the posted task runs later, after this callback has
        // returned.
        if (result) copy = *result;
        held->Post([then, copy] { then(copy ? &*copy : nullptr); });
    });
}

std::optional<Json> Page::Call(const char* method, Json params) {
    if (!session_) return std::nullopt;
    return session_->Call(method, std::move(params));
}

std::optional<Json> Page::Evaluate(const char* expression) {
    auto result = Call("Runtime.evaluate", {{"expression", expression}, {"returnByValue", true}});
    // For example, {"result":{"value":3}} yields 3; a missing level yields nullopt.
    const Json* value = result ? Member(Member(&*result, "result"), "value") : nullptr;
    if (!value) return std::nullopt;
    return *value;
}

void Page::Dispatch(const std::shared_ptr<Session>& session, const std::string& method, const Json& params) {
    thread_.Enter(__func__);
    // An event of a page that is gone, or of a frame of it.
    const bool page = session_ && session == session_;
    // A frame's event passes only if frames_ maps its id to this same session object.
    if (!session_ || (!page && frames_.RemoteSession(session->id()) != session)) return;
    if (const PageHandlers::Handler* handler = handlers_.Of(method)) (*handler)(params, Source{session, page});
}

void Page::SetUpSession(Session& session, bool page) {
    thread_.Enter(__func__);
    handlers_.SetUpSession(session, page);
}

void Page::SendToEach(const char* method, const Json& params) {
    thread_.Enter(__func__);
    if (session_) session_->Send(method, params);
    for (const std::shared_ptr<Session>& frame : frames_.RemoteSessions()) frame->Send(method, params);
}

void Page::CallOnEach(const char* method, const Json& params) {
    thread_.Enter(__func__);
    // The frames are sent to without waiting, and the page's call comes last, so the method
    // returns only after the page has answered.
    for (const std::shared_ptr<Session>& frame : frames_.RemoteSessions()) frame->Send(method, params);
    if (session_) session_->Call(method, params);
}

// A frame of a page that is gone only runs: no one is there to set it up.
void Page::OnFrameAttached(const std::shared_ptr<Session>& frame) {
    thread_.Enter(__func__);
    if (session_) {
        frames_.AddRemote(frame);
        SetUpSession(*frame, false);
    }
    // Sent even with no page session, so the attached frame is not left waiting.
    frame->Send("Runtime.runIfWaitingForDebugger", Json::object());
}

void Page::OnFrameDetached(const std::string& session) {
    thread_.Enter(__func__);
    frames_.RemoveRemote(session);
}

}  // namespace browser

/*
 * Decides, on the reader's thread, what becomes of each page the browser holds before it runs. A
 * held page whose opener has a session here goes to that session. A page without an opener is
 * paired with its maker through made_ and released_, whichever of the attachment and the maker's
 * Claim comes first. Any other page runs and is let go. Both containers are guarded by lock_ and
 * emptied when the link ends.
 */
#include "engines/browser/held_pages.h"

#include "engines/browser/json.h"

namespace browser {

// Every attachment is told of here, the engine's own included: only a page held is news.
void HeldPages::OnAttached(Message& message) {
    const Json* params = Member(&message.value(), "params");
    if (!BoolOf(Member(params, "waitingForDebugger"))) return;
    const Json* info = Member(params, "targetInfo");
    const std::string opener = StringOf(Member(info, "openerId"));
    const std::string openerSession = opener.empty() ? std::string() : connection_.SessionOn(opener);
    // When the opener has no session, or its session does not take the message, the page is not
    // the engine's own and runs below.
    if (!openerSession.empty() && connection_.DeliverTo(openerSession, message)) return;
    const std::string session = StringOf(Member(params, "sessionId"));
    const std::string target = StringOf(Member(info, "targetId"));
    if (opener.empty()) {
        // The engine's own: its maker takes the session, or let it run.
        std::lock_guard<std::mutex> lock(lock_);
        // A maker that released this target before it attached left its mark; erasing it uses the
        // mark up and the page runs. Otherwise the session waits in made_ for Claim.
        if (!released_.erase(target)) {
            made_[target] = session;
            return;
        }
    }
    RunAndDetach(session, target);
}

void HeldPages::OnLinkEnded() {
    std::lock_guard<std::mutex> lock(lock_);
    made_.clear();
    released_.clear();
}

std::string HeldPages::Claim(const std::string& target) {
    std::lock_guard<std::mutex> lock(lock_);
    const auto made = made_.find(target);
    if (made == made_.end()) {
        // The attachment has not come yet, so the mark makes OnAttached run the page when it does.
        released_.insert(target);
        return {};
    }
    const std::string session = made->second;
    made_.erase(made);
    return session;
}

void HeldPages::Release(const std::string& target) {
    const std::string session = Claim(target);
    // An empty session means the page has not attached yet; the mark Claim left lets it run then.
    if (!session.empty()) RunAndDetach(session, target);
}

void HeldPages::Close(const std::string& session, const std::string& target, bool fetched) {
    Session& browser = connection_.browserSession();
    auto window = connection_.Open(
        session, target,
        {[&browser, target](const std::shared_ptr<Session>& held, Message& message) {
             // Once the window runs, its first paused request is failed and the target closed from
             // this handler.
             if (StringOf(Member(&message.value(), "method")) != "Fetch.requestPaused") return;
             const Json* params = Member(&message.value(), "params");
             held->Send("Fetch.failRequest",
                        {{"requestId", StringOf(Member(params, "requestId"))}, {"errorReason", "Aborted"}});
             browser.Send("Target.closeTarget", {{"targetId", target}});
         },
         {}});
    if (!window) return;
    if (fetched) window->Send("Fetch.enable", {{"patterns", Json::array({{{"urlPattern", "*"}}})}});
    window->Send("Runtime.runIfWaitingForDebugger", Json::object());
    // Without fetching, the target is closed right after it is told to run.
    if (!fetched) browser.Send("Target.closeTarget", {{"targetId", target}});
}

void HeldPages::RunAndDetach(const std::string& session, const std::string& target) {
    auto held = connection_.Open(session, target, {});
    if (!held) return;
    held->Send("Runtime.runIfWaitingForDebugger", Json::object());
    held->Leave();
    connection_.browserSession().Send("Target.detachFromTarget", {{"sessionId", session}});
}

}  // namespace browser

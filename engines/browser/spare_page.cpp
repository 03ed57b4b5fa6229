/*
 * Makes one blank page ahead of time and hands it to the first view that asks. The state only
 * moves forward: None to Making in Make, then to Ready or Spent in OnMade, and to Spent in Take,
 * LetGo or OnLinkEnded, so the page is made and handed out at most once. OnMade runs on the
 * reader's thread with the outcome of creating and attaching the target. It keeps the page, passes
 * it to a view that asked meanwhile, or closes it when the spare is no longer wanted.
 */
#include "engines/browser/spare_page.h"

#include <utility>

#include "engines/browser/address.h"

namespace browser {

void SparePage::Make() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Any state but None means a spare was already started, or the link already went.
        if (state_ != State::None) return;
        state_ = State::Making;
    }
    const bool sent =
        browser_.Send("Target.createTarget", {{"url", kEmptyDocument}, {"newWindow", true}, {"focus", false}},
                      [this](const Json* created) {
                          const std::string target = StringOf(Member(created, "targetId"));
                          // No target id: nothing was made, and the outcome is empty.
                          if (target.empty()) return OnMade({}, {}, false);
                          // The browser's session on it, held before it runs, or one of the engine's own.
                          const std::string held = claim_(target);
                          if (!held.empty()) return OnMade(held, target, true);
                          const bool attaching =
                              browser_.Send("Target.attachToTarget", {{"targetId", target}, {"flatten", true}},
                                            [this, target](const Json* attached) {
                                                const std::string session = StringOf(Member(attached, "sessionId"));
                                                // An empty session also empties the target, so a
                                                // taker sees both empty.
                                                OnMade(session, session.empty() ? std::string() : target, false);
                                            });
                          // A failed Send never calls its reply, so the outcome is reported here
                          // instead.
                          if (!attaching) OnMade({}, {}, false);
                      });
    if (!sent) OnMade({}, {}, false);
}

void SparePage::OnMade(const std::string& session, const std::string& target, bool waiting) {
    Taker taker;
    bool unwanted = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        taker = std::move(taker_);
        taker_ = nullptr;
        // Unwanted once LetGo or OnLinkEnded moved the state away from Making.
        unwanted = state_ != State::Making;
        // The page is kept as Ready only while still wanted, with no view waiting and a session;
        // otherwise the spare is Spent.
        if (!unwanted && !taker && !session.empty()) {
            state_ = State::Ready;
            session_ = session;
            target_ = target;
            waiting_ = waiting;
            return;
        }
        state_ = State::Spent;
    }
    // A waiting view receives the outcome, even when it is empty.
    if (taker) return taker(session, target, waiting);
    // A page nobody will take is closed, so it is not left open in the browser.
    if (unwanted && !target.empty()) browser_.Send("Target.closeTarget", {{"targetId", target}});
}

// A page ready is handed over on the reader's thread, as every page is: the answer about its
// target brings the work there.
bool SparePage::Take(Taker take) {
    std::string session;
    std::string target;
    bool waiting = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // One view takes it: the next makes its own.
        if (state_ == State::Making && !taker_) {
            taker_ = std::move(take);
            return true;
        }
        // A second view asking while a first already waits gets false here.
        if (state_ != State::Ready) return false;
        state_ = State::Spent;
        session = std::move(session_);
        target = std::move(target_);
        waiting = waiting_;
    }
    // Checks that the target still exists; a null answer hands empty ids. When this Send fails,
    // take never runs and the spare is already Spent.
    return browser_.Send("Target.getTargetInfo", {{"targetId", target}},
                         [take, session, target, waiting](const Json* info) {
                             if (info)
                                 take(session, target, waiting);
                             else
                                 take({}, {}, false);
                         });
}

void SparePage::LetGo() {
    std::string target;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // Only a Ready page is closed here; one still being made is closed by OnMade, which finds
        // the state no longer Making.
        if (state_ == State::Ready) target = std::move(target_);
        state_ = State::Spent;
    }
    if (!target.empty()) browser_.Send("Target.closeTarget", {{"targetId", target}});
}

void SparePage::OnLinkEnded() {
    std::lock_guard<std::mutex> lock(lock_);
    // Left at None, so a later Make still runs; a waiting taker is dropped without being called.
    if (state_ == State::None) return;
    state_ = State::Spent;
    taker_ = nullptr;
}

}  // namespace browser

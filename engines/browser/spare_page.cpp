#include "engines/browser/spare_page.h"

#include <utility>

#include "engines/browser/address.h"

namespace browser {

void SparePage::Make() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (state_ != State::None) return;
        state_ = State::Making;
    }
    const bool sent =
        browser_.Send("Target.createTarget", {{"url", kEmptyDocument}, {"newWindow", true}, {"focus", false}},
                      [this](const Json* created) {
                          const std::string target = StringOf(Member(created, "targetId"));
                          if (target.empty()) return OnMade({}, {});
                          const bool attaching =
                              browser_.Send("Target.attachToTarget", {{"targetId", target}, {"flatten", true}},
                                            [this, target](const Json* attached) {
                                                const std::string session = StringOf(Member(attached, "sessionId"));
                                                OnMade(session, session.empty() ? std::string() : target);
                                            });
                          if (!attaching) OnMade({}, {});
                      });
    if (!sent) OnMade({}, {});
}

void SparePage::OnMade(const std::string& session, const std::string& target) {
    Taker waiting;
    bool unwanted = false;
    {
        std::lock_guard<std::mutex> lock(lock_);
        waiting = std::move(waiting_);
        waiting_ = nullptr;
        unwanted = state_ != State::Making;
        if (!unwanted && !waiting && !session.empty()) {
            state_ = State::Ready;
            session_ = session;
            target_ = target;
            return;
        }
        state_ = State::Spent;
    }
    if (waiting) return waiting(session, target);
    if (unwanted && !target.empty()) browser_.Send("Target.closeTarget", {{"targetId", target}});
}

// A page ready is handed over on the reader's thread, as every page is: the answer about its
// target brings the work there.
bool SparePage::Take(Taker take) {
    std::string session;
    std::string target;
    {
        std::lock_guard<std::mutex> lock(lock_);
        // One view takes it: the next makes its own.
        if (state_ == State::Making && !waiting_) {
            waiting_ = std::move(take);
            return true;
        }
        if (state_ != State::Ready) return false;
        state_ = State::Spent;
        session = std::move(session_);
        target = std::move(target_);
    }
    return browser_.Send("Target.getTargetInfo", {{"targetId", target}}, [take, session, target](const Json* info) {
        if (info)
            take(session, target);
        else
            take({}, {});
    });
}

void SparePage::LetGo() {
    std::string target;
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (state_ == State::Ready) target = std::move(target_);
        state_ = State::Spent;
    }
    if (!target.empty()) browser_.Send("Target.closeTarget", {{"targetId", target}});
}

void SparePage::OnLinkEnded() {
    std::lock_guard<std::mutex> lock(lock_);
    if (state_ == State::None) return;
    state_ = State::Spent;
    waiting_ = nullptr;
}

}  // namespace browser

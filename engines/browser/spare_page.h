// A page made ahead, as the browser first comes up, for the first view that asks for a page: the
// host builds its windows meanwhile, and its first view finds a page already made (blank, in the
// default browser context, not focused). Offered once per process: later views, and every view
// after the browser starts again, make their own.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <utility>

#include "engines/browser/session.h"

namespace browser {

class SparePage {
public:
    // The page's session and target, on the reader's thread, and whether the browser holds the page
    // before it runs; both empty when it could not be made.
    using Taker = std::function<void(const std::string& session, const std::string& target, bool waiting)>;
    // The browser's session on a page the engine made, held before it runs; empty without one.
    using Claim = std::function<std::string(const std::string& target)>;

    SparePage(Session& browser, Claim claim) : browser_(browser), claim_(std::move(claim)) {}
    SparePage(const SparePage&) = delete;
    SparePage& operator=(const SparePage&) = delete;

    // The browser answered for the first time.
    void Make();
    // A view asks for a page: the spare goes to `take`, now or once it is made; false when there
    // is none to take.
    bool Take(Taker take);
    // A view that cannot use it asks first (it has a proxy): nobody will.
    void LetGo();
    // The reader's thread: the browser went, with the page.
    void OnLinkEnded();

private:
    enum class State { None, Making, Ready, Spent };
    // The reader's thread: the page was made and attached (or not, with empty ids).
    void OnMade(const std::string& session, const std::string& target, bool waiting);

    Session& browser_;
    const Claim claim_;
    std::mutex lock_;
    State state_ = State::None;
    std::string session_;
    std::string target_;
    bool waiting_ = false;  // the browser holds it before it runs
    Taker taker_;           // the view that asked while the page was being made
};

}  // namespace browser

// The new pages the browser holds before they run (it is asked to hold each): a page the engine
// made waits for its maker, who sets it up on the session the browser gave it and then lets it
// run; a window a view's page opened goes to its opener's session, as news for that view; any
// other runs at once.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>

#include "engines/browser/connection.h"
#include "engines/browser/message.h"

namespace browser {

class HeldPages {
public:
    explicit HeldPages(Connection& connection) : connection_(connection) {}
    HeldPages(const HeldPages&) = delete;
    HeldPages& operator=(const HeldPages&) = delete;

    // The reader's thread: the browser attached its own session to a page.
    void OnAttached(Message& message);
    // The reader's thread: the browser went, with its pages.
    void OnLinkEnded();
    // The reader's thread, answered a page the engine made: the session the browser gave it, held
    // before it runs (the page runs once its new owner has set it up); empty when the browser has
    // not told of one, and the page then runs as soon as it does.
    std::string Claim(const std::string& target);
    // A page the engine made and attaches to by itself runs at once (any thread).
    void Release(const std::string& target);
    // Closes a page held before it runs (on `session`). A window closed while held would leave its
    // opener waiting for it for good: it runs first, and when its address is `fetched`, its first
    // request fails before it leaves the browser.
    void Close(const std::string& session, const std::string& target, bool fetched);

private:
    // Lets a page held before it runs go on, and lets go of its session.
    void RunAndDetach(const std::string& session, const std::string& target);

    Connection& connection_;
    // The pages the engine made, until their maker claims or releases each (by target); the makers
    // that came first, by the targets they released.
    std::mutex lock_;
    std::map<std::string, std::string> made_;
    std::set<std::string> released_;
};

}  // namespace browser

// The view's page in the browser: made (a target, then a session on it) when the browser is
// there, in a browser context of its own while the view has a proxy, made again when it crashes,
// is closed from outside, or the browser restarts; every new page is handed to the view to set up.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "engines/browser/page.h"

namespace browser {

class Attachment {
public:
    // `attached` sets a new page up (it has its session); `lost` hears that the page went with
    // the browser.
    Attachment(Page& page, std::function<void()> attached, std::function<void()> lost)
        : page_(page), attached_(std::move(attached)), lost_(std::move(lost)) {}

    void Attach();
    // The browser went away with every page.
    void OnLost();
    // The page crashed or was closed from outside: a new one takes its place.
    void OnPageGone();
    // Each proxy ("scheme://host:port", empty: none) has a browser context of its own; the page
    // is made again in it.
    void SetProxy(std::string server);
    // The proxy changed while the page was made: it is made again.
    void RemakeIfProxyChanged();
    // The view is to show another page's window instead of its own page: its page goes (one being
    // made is closed once attached), as if lost.
    void LetPageGo();
    // The window `target` a page opened, held by the browser on `session` before it runs, becomes
    // the view's page: set up as any, then let run. It stays in its opener's browser context.
    void Adopt(const std::string& session, const std::string& target);
    // The view's end: its page goes (one still being set up is closed once attached), then its context.
    void ClosePage();
    void DisposeContext();

private:
    // What answers to the making of a page need of its view, on the thread they come on.
    struct PageRequest {
        Browser* browser;
        std::weak_ptr<Channel> channel;
        std::weak_ptr<ViewLink> link;
        Attachment* attachment;
        unsigned generation;

        void AttachTo(const std::string& target) const;
        // The reader's thread: the view's page is the session `id` on `target` from now on; a page
        // the browser holds (`waiting`) is let run once the view has set it up.
        void Route(const std::string& id, const std::string& target, bool waiting) const;
        // The view may make a page again, unless it went on to another meanwhile.
        void Abandon() const;
        // The page it was given could not be made: the view makes its own.
        void AttachAnew() const;
    };
    void OnAttached(const std::shared_ptr<Session>& session, unsigned generation, bool waiting);
    PageRequest Request();
    // Closing the page brings the browser's word that it is gone, and the view makes a new one.
    void RemakePage();
    void MakeContextThenAttach();

    Page& page_;
    const std::function<void()> attached_;
    const std::function<void()> lost_;
    bool attaching_ = false;
    // The window being adopted (its session, then its target) until the view has it.
    std::pair<std::string, std::string> adopting_;
    std::string proxy_;         // the browser's form, "scheme://host:port"; empty: none
    std::string context_;       // the browser context the page is made in; empty: the default one
    std::string contextProxy_;  // the proxy that context was made with
    bool makingContext_ = false;
};

}  // namespace browser

// What the parts of a view registered to hear of its page while the view was made: the handler of
// each event they act on, and the set-up each gives every session of the page. Fixed once the
// view is made.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engines/browser/json.h"
#include "engines/browser/session.h"

namespace browser {

// Where an event came from: the page's own session or the session of a frame of it drawn in
// another process.
struct EventSource {
    const std::shared_ptr<Session>& session;
    bool page;
};

class PageHandlers {
public:
    // `wanted` (asked on the reading thread) lets through only the events the handler acts on.
    using Handler = std::function<void(const Json& params, const EventSource& from)>;
    void On(const char* method, Handler handler, bool (*wanted)(const Json* params) = nullptr);
    template <typename Part>
    void On(const char* method, Part* part, void (Part::*handler)(const Json& params)) {
        On(method, [part, handler](const Json& params, const EventSource&) { (part->*handler)(params); });
    }
    // For a handler that answers on the session the event came from, or keeps what it says by it.
    template <typename Part>
    void On(const char* method, Part* part, void (Part::*handler)(const Json& params, const EventSource& from)) {
        On(method, [part, handler](const Json& params, const EventSource& from) { (part->*handler)(params, from); });
    }
    // The handler of an event; null when no part acts on it.
    const Handler* Of(const std::string& method) const;
    // Whether a handler acts on an event: asked on the reading thread, it holds nothing of the view.
    using Hearing = std::function<bool(const std::string& method, const Json* params)>;
    Hearing hearing() const;

    // What every session of the page is given before its document runs, in the order the parts
    // registered it: the page's own once it is made (`page`), and the session of each frame of it
    // drawn in another process, held by the browser until then.
    using SetUp = std::function<void(Session& session, bool page)>;
    void OnSession(SetUp setUp) { setUps_.push_back(std::move(setUp)); }
    void SetUpSession(Session& session, bool page) const;

private:
    std::map<std::string, Handler> handlers_;  // by method
    using Wanted = std::map<std::string, bool (*)(const Json* params)>;
    std::shared_ptr<Wanted> wanted_ = std::make_shared<Wanted>();
    std::vector<SetUp> setUps_;
};

}  // namespace browser

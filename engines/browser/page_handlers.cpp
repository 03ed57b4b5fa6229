/*
 * Keeps the handler for each event method and an optional filter for it. hearing() gives the
 * reading thread shared ownership of the filter table, so its checks never touch handlers_.
 */
#include "engines/browser/page_handlers.h"

namespace browser {

void PageHandlers::On(const char* method, Handler handler, bool (*wanted)(const Json* params)) {
    handlers_[method] = std::move(handler);
    (*wanted_)[method] = wanted;
}

const PageHandlers::Handler* PageHandlers::Of(const std::string& method) const {
    const auto found = handlers_.find(method);
    return found == handlers_.end() ? nullptr : &found->second;
}

PageHandlers::Hearing PageHandlers::hearing() const {
    return [wanted = std::shared_ptr<const Wanted>(wanted_)](const std::string& method, const Json* params) {
        const auto found = wanted->find(method);
        // A method registered without a filter lets every event through; an unregistered method
        // lets none through.
        return found != wanted->end() && (!found->second || found->second(params));
    };
}

void PageHandlers::SetUpSession(Session& session, bool page) const {
    session.Send("Page.enable", Json::object());
    for (const SetUp& setUp : setUps_) setUp(session, page);
}

}  // namespace browser

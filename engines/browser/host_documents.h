// The documents the host gave as text at an address (its own, or one no server has for a document
// too large for a data URL), kept by the view and given again whenever its page asks for that
// address as a document: a reload, a step through history, the page made again.
#pragma once

#include <cstddef>
#include <deque>
#include <optional>
#include <string>

#include "engines/browser/session.h"

namespace browser {

class HostDocuments {
public:
    struct Document {
        std::string address;  // without a fragment
        std::string html;
        bool opaque = false;  // an origin of its own, as a document in a data URL has
    };
    // The newest few, one per address.
    void Keep(const std::string& address, std::string html, bool opaque);
    // The host no longer gives a document there.
    void Forget(const std::string& address);
    // The document at the address the browser asks for.
    std::optional<Document> At(const std::string& url) const;
    bool empty() const { return documents_.empty(); }
    // Answers a held request with the document.
    static void Answer(Session& session, const std::string& requestId, const Document& document);

private:
    static constexpr std::size_t kKept = 8;
    std::deque<Document> documents_;  // the newest last
};

}  // namespace browser

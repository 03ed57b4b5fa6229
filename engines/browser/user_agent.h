// What the view's pages are told they run in: the browser the engine drives, as that browser
// presents itself in a window. Headless, it calls itself "HeadlessChrome", and sites that look for
// that treat the view as a robot and serve something else.
#pragma once

#include "engines/browser/json.h"

namespace browser {

struct AgentIdentity {
    // The browser's agent, a headless name in it told as a window's.
    std::string agent;
    // The client hints that go with any agent the page is given (navigator.userAgentData and the
    // Sec-CH-UA headers): without them an agent given to the page leaves its brands empty.
    Json metadata;
};

// From the browser's answer to Browser.getVersion; empty for anything else.
AgentIdentity AgentIdentityOf(const Json* version);

}  // namespace browser

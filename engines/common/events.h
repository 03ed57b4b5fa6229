// The page events an engine fires, by the wke function that subscribes each (their one list is
// WKE_PAGE_EVENTS): the places its views keep their subscriptions at.
#pragma once

#include "engine/wke_events.h"

namespace engines {

struct Event {
    const char* function;  // the wke function that subscribes it
    int arguments;         // how many arguments (each a pointer-sized word) the engine passes to the routine
};

#define ENGINES_EVENT_ENTRY(name, function, routine, arguments, hostKey) {#function, arguments},
constexpr Event kEvents[] = {WKE_PAGE_EVENTS(ENGINES_EVENT_ENTRY)};
#undef ENGINES_EVENT_ENTRY
constexpr int kEventCount = sizeof kEvents / sizeof kEvents[0];
int EventIndex(const char* function);  // -1 when unknown

struct Subscription {
    wkeCallback routine = nullptr;
    void* param = nullptr;
};

}  // namespace engines

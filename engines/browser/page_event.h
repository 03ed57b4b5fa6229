// The page events a view fires, known at compile time: each is the routine its wke function
// subscribes, of that routine's type, at its place in the engine's table of events.
#pragma once

#include "engine/wke.h"
#include "engine/wke_events.h"
#include "engines/common/events.h"

namespace browser {

#define BROWSER_PAGE_EVENT_ENUMERATOR(name, function, routine, arguments, hostKey) name,
enum class PageEvent { WKE_PAGE_EVENTS(BROWSER_PAGE_EVENT_ENUMERATOR) };
#undef BROWSER_PAGE_EVENT_ENUMERATOR

template <PageEvent>
struct RoutineOf;
#define BROWSER_PAGE_EVENT_ROUTINE(name, function, routine, arguments, hostKey) \
    template <>                                                                 \
    struct RoutineOf<PageEvent::name> {                                         \
        using Type = routine;                                                   \
    };
WKE_PAGE_EVENTS(BROWSER_PAGE_EVENT_ROUTINE)
#undef BROWSER_PAGE_EVENT_ROUTINE

}  // namespace browser

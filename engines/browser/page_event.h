// The page events a view fires, known at compile time: each is the routine its wke function
// subscribes, of that routine's type, at its place in the engine's table of events.
#pragma once

#include "engine/wke.h"
#include "engine/wke_events.h"
#include "engines/common/events.h"

namespace browser {

using DevtoolsShownRoutine = void(WKE_CALL*)(wkeWebView, void*);
using PaintUpdatedRoutine = engines::PaintUpdatedRoutine;

// (enumerator, subscribing function, routine type), in the order of engines::kEvents.
#define BROWSER_PAGE_EVENTS(X)                                                                  \
    X(TitleChanged, wkeOnTitleChanged, wkeTitleChangedRoutine)                                  \
    X(UrlChanged, wkeOnURLChanged, wkeURLChangedRoutine)                                        \
    X(UrlChanged2, wkeOnURLChanged2, wkeURLChanged2Routine)                                     \
    X(AlertBox, wkeOnAlertBox, wkeAlertBoxRoutine)                                              \
    X(ConfirmBox, wkeOnConfirmBox, wkeConfirmBoxRoutine)                                        \
    X(PromptBox, wkeOnPromptBox, wkePromptBoxRoutine)                                           \
    X(Navigation, wkeOnNavigation, wkeNavigationRoutine)                                        \
    X(CreateView, wkeOnCreateView, wkeCreateViewRoutine)                                        \
    X(DocumentReady, wkeOnDocumentReady, wkeDocumentReadyRoutine)                               \
    X(DocumentReady2, wkeOnDocumentReady2, wkeDocumentReady2Routine)                            \
    X(LoadingFinish, wkeOnLoadingFinish, wkeLoadingFinishRoutine)                               \
    X(Download, wkeOnDownload, wkeDownloadRoutine)                                              \
    X(Console, wkeOnConsole, wkeConsoleRoutine)                                                 \
    X(LoadUrlBegin, wkeOnLoadUrlBegin, wkeLoadUrlBeginRoutine)                                  \
    X(LoadUrlEnd, wkeOnLoadUrlEnd, wkeLoadUrlEndRoutine)                                        \
    X(PaintUpdated, wkeOnPaintUpdated, PaintUpdatedRoutine)                                     \
    X(ScriptContextCreated, wkeOnDidCreateScriptContext, wkeDidCreateScriptContextRoutine)      \
    X(ScriptContextReleased, wkeOnWillReleaseScriptContext, wkeWillReleaseScriptContextRoutine) \
    X(MouseOverUrlChanged, wkeOnMouseOverUrlChanged, wkeMouseOverUrlChangedRoutine)             \
    X(MediaLoad, wkeOnWillMediaLoad, wkeWillMediaLoadRoutine)                                   \
    X(NetResponse, wkeNetOnResponse, wkeNetResponseRoutine)                                     \
    X(DevtoolsShown, wkeShowDevtools, DevtoolsShownRoutine)

#define BROWSER_PAGE_EVENT_ENUMERATOR(event, name, routine) event,
enum class PageEvent { BROWSER_PAGE_EVENTS(BROWSER_PAGE_EVENT_ENUMERATOR) };
#undef BROWSER_PAGE_EVENT_ENUMERATOR

template <PageEvent>
struct RoutineOf;
#define BROWSER_PAGE_EVENT_ROUTINE(event, name, routine) \
    template <>                                          \
    struct RoutineOf<PageEvent::event> {                 \
        using Type = routine;                            \
    };
BROWSER_PAGE_EVENTS(BROWSER_PAGE_EVENT_ROUTINE)
#undef BROWSER_PAGE_EVENT_ROUTINE

constexpr bool SameName(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}

// Each event sits where the engine's table names its function: subscriptions are kept by that place.
#define BROWSER_PAGE_EVENT_PLACE(event, name, routine)                                            \
    static_assert(SameName(engines::kEvents[static_cast<int>(PageEvent::event)].function, #name), \
                  #event " is out of the engine's order");
BROWSER_PAGE_EVENTS(BROWSER_PAGE_EVENT_PLACE)
#undef BROWSER_PAGE_EVENT_PLACE

}  // namespace browser

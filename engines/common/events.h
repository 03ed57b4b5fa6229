// The page events an engine fires, by the wke function that subscribes each.
#pragma once

#include "engine/wke.h"

namespace engines {

struct Event {
    const char* function;  // the wke function that subscribes it
    int arguments;         // how many arguments (each a pointer-sized word) the engine passes to the routine
};

constexpr Event kEvents[] = {
    {"wkeOnTitleChanged", 3},
    {"wkeOnURLChanged", 3},
    {"wkeOnURLChanged2", 4},
    {"wkeOnAlertBox", 3},
    {"wkeOnConfirmBox", 3},
    {"wkeOnPromptBox", 5},
    {"wkeOnNavigation", 4},
    {"wkeOnCreateView", 5},
    {"wkeOnDocumentReady", 2},
    {"wkeOnDocumentReady2", 3},
    {"wkeOnLoadingFinish", 5},
    {"wkeOnDownload", 3},
    {"wkeOnConsole", 7},
    {"wkeOnLoadUrlBegin", 4},
    {"wkeOnLoadUrlEnd", 6},
    {"wkeOnPaintUpdated", 7},
    {"wkeOnDidCreateScriptContext", 6},
    {"wkeOnWillReleaseScriptContext", 5},
    {"wkeOnMouseOverUrlChanged", 3},
    {"wkeOnWillMediaLoad", 4},
    {"wkeNetOnResponse", 4},
    {"wkeShowDevtools", 2},
    {"wkeNetGetFavicon", 4},
};
constexpr int kEventCount = sizeof kEvents / sizeof kEvents[0];
int EventIndex(const char* function);  // -1 when unknown

struct Subscription {
    wkeCallback routine = nullptr;
    void* param = nullptr;
};

// The paint-updated routine: (view, user value, device context, x, y, width, height).
using PaintUpdatedRoutine = void(WKE_CALL*)(wkeWebView, void*, HDC, int, int, int, int);

}  // namespace engines

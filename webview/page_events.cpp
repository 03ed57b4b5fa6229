// Page-event subscriptions: one callback thunk per event kind and view, kept under its view key.
#include <type_traits>

#include "engine/engine.h"
#include "engine/wke_events.h"
#include "webview/internal.h"
#include "webview/text.h"
#include "webview/view_keys.h"
#include "webview/webview_host.h"

namespace {

using Subscribe = void (*)(wkeWebView view, wkeCallback callback, void* param);

// The engine's call that subscribes an event, where it also takes a subscription back (a null
// callback); none for the two that take more or answer something (the developer tools, the icon).
template <auto function>
constexpr Subscribe SubscriberOf() {
    if constexpr (std::is_convertible_v<decltype(function), Subscribe>)
        return function;
    else
        return nullptr;
}

struct PageEvent {
    const char* key;
    Subscribe subscribe;
    int arguments;  // that the engine passes to the routine, the user value second
};

#define WEBVIEW_EVENT_PLACE(name, function, routine, arguments, hostKey) k##name,
enum Event { WKE_PAGE_EVENTS(WEBVIEW_EVENT_PLACE) };
#undef WEBVIEW_EVENT_PLACE

#define WEBVIEW_EVENT_ENTRY(name, function, routine, arguments, hostKey) \
    {hostKey, SubscriberOf<&function>(), arguments},
constexpr PageEvent kPageEvents[] = {WKE_PAGE_EVENTS(WEBVIEW_EVENT_ENTRY)};
#undef WEBVIEW_EVENT_ENTRY

constexpr bool SameKey(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}
// The paint thunk is made when the view is bound, under the same key.
static_assert(SameKey(kPageEvents[kPaintUpdated].key, view_keys::kPaintThunk));

}  // namespace

void WebViewHost::ReleaseAllEvents() {
    if (!view_) return;
    for (const PageEvent& event : kPageEvents) {
        auto thunk = static_cast<wkeCallback>(view_keys::Get(view_, event.key));
        if (!thunk) continue;
        if (event.subscribe) event.subscribe(view_, nullptr, nullptr);
        webview::FreeCallbackThunk(thunk);
        view_keys::Set(view_, event.key, nullptr);
    }
}

wkeCallback WebViewHost::Resubscribe(int event, const void* routine) {
    const PageEvent& entry = kPageEvents[event];
    if (auto previous = static_cast<wkeCallback>(view_keys::Get(view_, entry.key)))
        webview::FreeCallbackThunk(previous);
    wkeCallback thunk = webview::MakeCallbackThunk(routine, entry.arguments);
    view_keys::Set(view_, entry.key, thunk);
    return thunk;
}

// Without a thunk the engine must not keep the one just freed: it is told to drop the event.
void WebViewHost::SubscribePageEvent(int event, const void* routine, void* userValue) {
    if (!view_) return;
    wkeCallback thunk = Resubscribe(event, routine);
    kPageEvents[event].subscribe(view_, thunk, thunk ? userValue : nullptr);
}

void WebViewHost::OnTitleChanged(const void* routine, void* userValue) {
    SubscribePageEvent(kTitleChanged, routine, userValue);
}
void WebViewHost::OnURLChanged(const void* routine, void* userValue) {
    SubscribePageEvent(kUrlChanged, routine, userValue);
}
void WebViewHost::OnURLChanged2(const void* routine, void* userValue) {
    SubscribePageEvent(kUrlChanged2, routine, userValue);
}
void WebViewHost::OnAlertBox(const void* routine, void* userValue) {
    SubscribePageEvent(kAlertBox, routine, userValue);
}
void WebViewHost::OnConfirmBox(const void* routine, void* userValue) {
    SubscribePageEvent(kConfirmBox, routine, userValue);
}
void WebViewHost::OnPromptBox(const void* routine, void* userValue) {
    SubscribePageEvent(kPromptBox, routine, userValue);
}
void WebViewHost::OnNavigation(const void* routine, void* userValue) {
    SubscribePageEvent(kNavigation, routine, userValue);
}
void WebViewHost::OnCreateView(const void* routine, void* userValue) {
    SubscribePageEvent(kCreateView, routine, userValue);
}
void WebViewHost::OnDocumentReady(const void* routine, void* userValue) {
    SubscribePageEvent(kDocumentReady, routine, userValue);
}
void WebViewHost::OnDocumentReady2(const void* routine, void* userValue) {
    SubscribePageEvent(kDocumentReady2, routine, userValue);
}
void WebViewHost::OnLoadingFinish(const void* routine, void* userValue) {
    SubscribePageEvent(kLoadingFinish, routine, userValue);
}
void WebViewHost::OnDownload(const void* routine, void* userValue) {
    SubscribePageEvent(kDownload, routine, userValue);
}
void WebViewHost::OnConsole(const void* routine, void* userValue) { SubscribePageEvent(kConsole, routine, userValue); }
void WebViewHost::OnLoadUrlBegin(const void* routine, void* userValue) {
    SubscribePageEvent(kLoadUrlBegin, routine, userValue);
}
void WebViewHost::OnLoadUrlEnd(const void* routine, void* userValue) {
    SubscribePageEvent(kLoadUrlEnd, routine, userValue);
}
void WebViewHost::OnDidCreateScriptContext(const void* routine, void* userValue) {
    SubscribePageEvent(kScriptContextCreated, routine, userValue);
}
void WebViewHost::OnWillReleaseScriptContext(const void* routine, void* userValue) {
    SubscribePageEvent(kScriptContextReleased, routine, userValue);
}
void WebViewHost::NetOnResponse(const void* routine, void* userValue) {
    SubscribePageEvent(kNetResponse, routine, userValue);
}
void WebViewHost::OnMouseOverUrlChanged(const void* routine, void* userValue) {
    SubscribePageEvent(kMouseOverUrlChanged, routine, userValue);
}
void WebViewHost::OnWillMediaLoad(const void* routine, void* userValue) {
    SubscribePageEvent(kMediaLoad, routine, userValue);
}

// Both devtools methods keep their thunk under one key: one devtools subscription per view.
// Like every other event, without a thunk they hand the engine a null callback in place of the one
// just freed.
void WebViewHost::ShowDevtoolsW(const void* routine, text::BufferRef path, void* userValue) {
    if (!view_) return;
    wkeCallback thunk = Resubscribe(kDevtoolsShown, routine);
    wkeShowDevtools(view_, path.units(), thunk, thunk ? userValue : nullptr);
}

void WebViewHost::ShowDevtools(const void* routine, const char* path, void* userValue) {
    if (!view_) return;
    wkeCallback thunk = Resubscribe(kDevtoolsShown, routine);
    wkeShowDevtools(view_, text::TextToUtf16(path).units(), thunk, thunk ? userValue : nullptr);
}

int WebViewHost::NetGetFavicon(const void* routine, void* userValue) {
    if (!view_) return 0;
    wkeCallback thunk = Resubscribe(kNetGetFavicon, routine);
    return wkeNetGetFavicon(view_, thunk, thunk ? userValue : nullptr);
}

// What the parts of a view share of its page: the page's session (none while the page is being
// made) and its frames', the page's news sent to the handler a part registered for it, and the
// host's routines, fired on the view's thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "engines/browser/browser.h"
#include "engines/browser/channel.h"
#include "engines/browser/page_event.h"
#include "engines/browser/page_frames.h"
#include "engines/browser/page_handlers.h"
#include "engines/browser/thread_rule.h"
#include "engines/common/view_state.h"

namespace browser {

class Page {
public:
    // The page's news reaches `listener` on the view's thread.
    Page(wkeWebView handle, Browser& browser, engines::ViewState& state, std::shared_ptr<Channel> channel,
         PageListener& listener)
        : handle_(handle),
          browser_(browser),
          state_(state),
          channel_(std::move(channel)),
          link_(ViewLink::Create(channel_, listener, handlers_.hearing())) {}
    ~Page() { *alive_ = false; }
    Page(const Page&) = delete;
    Page& operator=(const Page&) = delete;

    wkeWebView handle() const { return handle_; }
    Browser& browser() const { return browser_; }
    engines::ViewState& state() const { return state_; }
    const std::shared_ptr<Channel>& channel() const { return channel_; }
    const std::shared_ptr<ViewLink>& link() const { return link_; }
    // Checks that the caller is on the view's thread.
    void Enter(const char* entry) { thread_.Enter(entry); }

    // The page's session; null while there is none.
    const std::shared_ptr<Session>& session() const { return session_; }
    void SetSession(std::shared_ptr<Session> session);
    // The browser went away with the page: what was asked of it is not answered to this one.
    void Lose();
    // One more at each loss of the page.
    unsigned generation() const { return generation_; }

    void Send(const char* method, Json params);
    // False while there is no page.
    bool SendInput(const char* method, Json params);
    // What a reply becomes when the link to the browser ends before it: nothing, or `then` with
    // no result.
    enum class WhenLinkEnds { Answer, Drop };
    // Sends a command whose reply `then` takes on the view's thread (never after the view is gone).
    void SendThen(const char* method, Json params, std::function<void(const Json* result)> then,
                  WhenLinkEnds whenLinkEnds = WhenLinkEnds::Answer) {
        SendThen(session_, method, std::move(params), std::move(then), whenLinkEnds);
    }
    // The same to a session of the page's own or of a frame's.
    void SendThen(const std::shared_ptr<Session>& to, const char* method, Json params,
                  std::function<void(const Json* result)> then, WhenLinkEnds whenLinkEnds = WhenLinkEnds::Answer);
    // Sends a command to the page and waits (bounded) for its result; null without one or a page.
    std::optional<Json> Call(const char* method, Json params);
    // Evaluates an expression in the page and waits (bounded) for its value; null without one.
    std::optional<Json> Evaluate(const char* expression);

    // What the parts registered to hear of the page.
    PageHandlers& handlers() { return handlers_; }
    using Source = EventSource;
    // An event of the page's session or of a frame's, to the part that handles it.
    void Dispatch(const std::shared_ptr<Session>& session, const std::string& method, const Json& params);
    // The set-up every part registered, for the page's session (`page`) or a frame's.
    void SetUpSession(Session& session, bool page);
    // A setting every document of the page takes: to the page's session and each frame's.
    void SendToEach(const char* method, const Json& params);
    // The same, waiting (bounded) for the page's answer: a navigation sent right after it could
    // still meet the old setting.
    void CallOnEach(const char* method, const Json& params);
    // A frame of the page in a process of its own attached: it is set up, then let run.
    void OnFrameAttached(const std::shared_ptr<Session>& frame);
    // A frame's session ended.
    void OnFrameDetached(const std::string& session);

    PageFrames& frames() { return frames_; }
    wkeWebFrameHandle FrameHandle(const std::string& frameId) {
        return frames_.HandleOf(frameId, session_ ? session_->target() : std::string());
    }

    // Calls the event's routine, if one is subscribed: whether one was, or (for a routine with a
    // result) its result. The routine may destroy the view: see alive().
    template <PageEvent E, typename... A>
    auto Fire(A... arguments) {
        using Routine = typename RoutineOf<E>::Type;
        using Result = std::invoke_result_t<Routine, wkeWebView, void*, A...>;
        const engines::Subscription& subscription = state_.subscriptions[static_cast<int>(E)];
        const auto routine = reinterpret_cast<Routine>(subscription.routine);
        if constexpr (std::is_void_v<Result>) {
            if (routine) routine(handle_, subscription.param, arguments...);
            return routine != nullptr;
        } else {
            return routine ? std::optional<Result>(routine(handle_, subscription.param, arguments...)) : std::nullopt;
        }
    }
    bool Subscribed(PageEvent event) const { return state_.subscriptions[static_cast<int>(event)].routine; }
    // False once the view is gone.
    std::shared_ptr<bool> alive() const { return alive_; }

private:
    const wkeWebView handle_;
    Browser& browser_;  // the engine's supervisor of the browser, which made the view
    engines::ViewState& state_;
    const std::shared_ptr<Channel> channel_;
    // The parts register while the view is made; what the reader hears is fixed from then on.
    PageHandlers handlers_;
    const std::shared_ptr<ViewLink> link_;
    // The thread that made the view: the one its page's news and commands are handled on.
    ThreadRule thread_{"view", ThreadRule::Owner::MakingThread};

    std::shared_ptr<Session> session_;
    unsigned generation_ = 0;
    PageFrames frames_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace browser

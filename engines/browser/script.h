// The page's scripts: running the host's in any frame and keeping their values, the script
// contexts of every frame, the engine's own world (where the page-event script reports what the
// protocol does not), the console, dialogs, and what the document itself says (its title, source,
// media volume, whether a user's input is active).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engines/browser/page.h"

namespace browser {

class Script {
public:
    explicit Script(Page& page);

    // A new page: no context of the old one's is named again.
    void Reset();
    // A frame's session ended: its contexts are released.
    void OnFrameSessionEnded(const std::string& session);

    // Runs a script in the page and keeps what it gives (bounded wait); 0 without an answer.
    wkeJsValue Run(const std::string& script);
    // In the frame's main world; 0 for a frame without one (or none of this page).
    wkeJsValue RunInFrame(wkeWebFrameHandle frame, const std::string& script);
    // In the engine's world, as a user's act (the clipboard commands need one); null without a value.
    std::optional<Json> EvaluateInEngineWorld(const std::string& expression);
    // The same in a frame drawn in another process, on its session.
    std::optional<Json> EvaluateInEngineWorld(Session& frame, const std::string& expression);

    // What the page-event script reports of `kind` with `arguments` values besides, to `handler`
    // (with the session and context it came from); registered while the view is made.
    using Report = std::function<void(const Json& event, const Page::Source& from, std::int64_t context)>;
    void OnReport(const char* kind, std::size_t arguments, Report handler);

    // The page's title, valid until the next call; waits (bounded) for the page.
    const wchar_t* Title();
    const char* Source();
    // Whether the page has the transient activation a user's input gives (bounded wait).
    bool UserActivationActive();
    // 0 (silent) to 1; what is outside is brought to the nearest.
    void SetMediaVolume(float value);

private:
    std::int64_t EngineWorldContext();
    void ApplyMediaVolume();
    void OnContextCreated(const Json& params, const Page::Source& from);
    void OnContextDestroyed(const Json& params, const Page::Source& from);
    void OnContextsCleared(const Json& params, const Page::Source& from);
    void OnBindingCalled(const Json& params, const Page::Source& from);
    // The page-event script and the domains it needs, on a session of the page.
    void SetUp(Session& session, bool page);
    void OnConsoleApiCalled(const Json& params);
    void OnExceptionThrown(const Json& params);
    void OnDialogOpening(const Json& params, const Page::Source& from);

    Page& page_;
    std::int64_t engineContext_ = 0;  // the main frame's context of the engine's world, 0 while none
    // The engine's world in every document of the page (the media volume reaches each).
    struct EngineWorld {
        std::shared_ptr<Session> session;
        std::int64_t context = 0;
    };
    std::vector<EngineWorld> engineWorlds_;
    void ApplyMediaVolume(const EngineWorld& world);
    // A session's context of it went, or every one (`context` 0).
    void ForgetEngineWorlds(const std::string& session, std::int64_t context);
    // Every context a session told of is gone.
    void ReleaseContextsOf(const std::string& session);
    struct ScriptContext {
        wkeWebFrameHandle frame;
        int world;
    };
    std::map<std::pair<std::string, std::int64_t>, ScriptContext> contexts_;  // by session and id
    std::map<std::string, std::pair<std::size_t, Report>> reports_;           // by kind
    std::wstring lastTitle_;                                                  // the title the routine heard last
    std::wstring title_;
    std::string source_;
};

}  // namespace browser

// The frames of a view's page as the host names them: the main frame is kMainFrame, every other
// frame a handle of its own for the page's life. A frame of another site is drawn by a process of
// its own; the engine has a session with it (attached as it comes), whose news reaches the view as
// the page's does. Each frame's address and the context its page's scripts run in are kept here.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/wke.h"
#include "engines/browser/session.h"

namespace browser {

// The page's main frame as the host names it; its id is the page's own.
inline const auto kMainFrame = reinterpret_cast<wkeWebFrameHandle>(1);

class PageFrames {
public:
    // The frame's handle, made at its first mention; the main frame's id is its page's target.
    wkeWebFrameHandle HandleOf(const std::string& frameId, const std::string& mainFrameId);
    // A new page: no frame of the old one is named again.
    void Clear();
    // A frame taken out of its page: its handle names nothing from now on, and what the engine
    // kept of it goes (frames that come and go would otherwise grow these tables for good).
    void Forget(const std::string& frameId);

    void SetUrl(wkeWebFrameHandle frame, std::string url) { urls_[frame] = std::move(url); }
    // Null for a frame with no address yet (or none of this page).
    const std::string* UrlOf(wkeWebFrameHandle frame) const;

    // A frame drawn in another process, and its session; until its session ends.
    void AddRemote(const std::shared_ptr<Session>& session);
    void RemoveRemote(const std::string& sessionId);
    bool IsRemote(wkeWebFrameHandle frame) const;
    // The session of a frame's own (its id), or null: the page's are the page session's.
    std::shared_ptr<Session> RemoteSession(const std::string& sessionId) const;
    std::vector<std::shared_ptr<Session>> RemoteSessions() const;

    // Where the frame's own scripts run (its main world), told by the session that made it.
    struct Context {
        std::shared_ptr<Session> session;
        std::int64_t id = 0;
    };
    void SetMainWorld(wkeWebFrameHandle frame, Context context) { mainWorlds_[frame] = std::move(context); }
    // The frames whose main world was `id` of `sessionId` lose it; 0 for every one of that session.
    void ForgetMainWorlds(const std::string& sessionId, std::int64_t id);
    const Context* MainWorldOf(wkeWebFrameHandle frame) const;

private:
    std::map<std::string, wkeWebFrameHandle> handles_;  // by the browser's frame id
    std::uintptr_t nextHandle_ = 2;                     // never one named before, in the view's life
    std::map<wkeWebFrameHandle, std::string> urls_;
    std::map<std::string, std::shared_ptr<Session>> remotes_;  // by session id
    std::map<wkeWebFrameHandle, Context> mainWorlds_;
};

}  // namespace browser

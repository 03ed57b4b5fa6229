/*
 * Maps the browser's string frame ids to the handles the host uses. Each frame's address and
 * main-world context are kept by that handle, next to the sessions of frames drawn in other
 * processes. HandleOf makes handles at a frame's first mention. Forget drops a handle along with
 * what was kept by it, and Clear drops everything, remote sessions included.
 */
#include "engines/browser/page_frames.h"

namespace browser {

wkeWebFrameHandle PageFrames::HandleOf(const std::string& frameId, const std::string& mainFrameId) {
    if (frameId.empty() || frameId == mainFrameId) return kMainFrame;
    // try_emplace inserts only on an id's first mention, so a repeated id keeps its handle; the
    // null placeholder is replaced on the next line.
    auto [found, added] = handles_.try_emplace(frameId, nullptr);
    // Handles count up from 2 because 1 is kMainFrame: the first new id gets 2 and the next gets
    // 3. Clear leaves the counter alone, so no handle is ever reused.
    if (added) found->second = reinterpret_cast<wkeWebFrameHandle>(nextHandle_++);
    return found->second;
}

void PageFrames::Forget(const std::string& frameId) {
    const auto found = handles_.find(frameId);
    if (found == handles_.end()) return;
    urls_.erase(found->second);
    mainWorlds_.erase(found->second);
    handles_.erase(found);
}

void PageFrames::Clear() {
    handles_.clear();
    urls_.clear();
    remotes_.clear();
    mainWorlds_.clear();
}

const std::string* PageFrames::UrlOf(wkeWebFrameHandle frame) const {
    const auto found = urls_.find(frame);
    return found == urls_.end() ? nullptr : &found->second;
}

void PageFrames::AddRemote(const std::shared_ptr<Session>& session) { remotes_[session->id()] = session; }

void PageFrames::RemoveRemote(const std::string& sessionId) {
    remotes_.erase(sessionId);
    // Id 0 drops every main world that session set, so no context is left naming the ended
    // session.
    ForgetMainWorlds(sessionId, 0);
}

// A frame in another process is its session's target: the frame's id is the target's.
bool PageFrames::IsRemote(wkeWebFrameHandle frame) const {
    for (const auto& [id, session] : remotes_) {
        const auto handle = handles_.find(session->target());
        if (handle != handles_.end() && handle->second == frame) return true;
    }
    return false;
}

std::shared_ptr<Session> PageFrames::RemoteSession(const std::string& sessionId) const {
    const auto found = remotes_.find(sessionId);
    return found == remotes_.end() ? nullptr : found->second;
}

std::vector<std::shared_ptr<Session>> PageFrames::RemoteSessions() const {
    std::vector<std::shared_ptr<Session>> sessions;
    for (const auto& [id, session] : remotes_) sessions.push_back(session);
    return sessions;
}

void PageFrames::ForgetMainWorlds(const std::string& sessionId, std::int64_t id) {
    for (auto it = mainWorlds_.begin(); it != mainWorlds_.end();) {
        if (it->second.session->id() == sessionId && (id == 0 || it->second.id == id))
            it = mainWorlds_.erase(it);
        else
            ++it;
    }
}

const PageFrames::Context* PageFrames::MainWorldOf(wkeWebFrameHandle frame) const {
    const auto found = mainWorlds_.find(frame);
    return found == mainWorlds_.end() ? nullptr : &found->second;
}

}  // namespace browser

// How work reaches a view's own thread: the browser's reader thread posts tasks, and the view's
// message loop runs them through a message-only window of that thread.
#pragma once

#include <windows.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "engine/handles.h"

namespace browser {

class Channel : public std::enable_shared_from_this<Channel> {
public:
    // Made on the view's thread; the window is the view's, destroyed with it (or by Close).
    static std::shared_ptr<Channel> Create();
    ~Channel();

    // From any thread; the task runs on the view's thread unless the channel is closed first.
    void Post(std::function<void()> task);
    // On the view's thread: drops what is pending, runs nothing more, destroys the window.
    void Close();
    // On the view's thread: `tick` runs there every `intervalMs` until the timer `id` is stopped
    // (or started again) or the channel closes.
    void StartTimer(UINT_PTR id, UINT intervalMs, std::function<void()> tick);
    void StopTimer(UINT_PTR id);

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void RunPending();
    void Tick(UINT_PTR id);

    Window window_;
    std::mutex lock_;
    std::vector<std::function<void()>> tasks_;
    bool wakePosted_ = false;
    bool running_ = false;  // the view's thread is running tasks
    std::atomic<bool> closed_{false};
    std::map<UINT_PTR, std::function<void()>> timers_;  // the view's thread alone
};

}  // namespace browser

#include "engines/browser/channel.h"

namespace browser {
namespace {

constexpr UINT kRunTasks = WM_APP + 1;
constexpr wchar_t kClassName[] = L"QuilloraBrowserChannel";

HINSTANCE ThisModule() {
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ThisModule), &module);
    return module;
}

}  // namespace

std::shared_ptr<Channel> Channel::Create() {
    static const bool registered = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = Procedure;
        windowClass.hInstance = ThisModule();
        windowClass.lpszClassName = kClassName;
        return RegisterClassW(&windowClass) != 0;
    }();
    if (!registered) return nullptr;
    auto channel = std::make_shared<Channel>();
    channel->window_.reset(
        CreateWindowExW(0, kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, ThisModule(), nullptr));
    if (!channel->window_) return nullptr;
    SetWindowLongPtrW(channel->window_.get(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(channel.get()));
    return channel;
}

// A wake-up still queued finds no channel.
Channel::~Channel() {
    if (window_) SetWindowLongPtrW(window_.get(), GWLP_USERDATA, 0);
}

void Channel::Post(std::function<void()> task) {
    std::lock_guard<std::mutex> lock(lock_);
    if (closed_) return;
    tasks_.push_back(std::move(task));
    if (!wakePosted_) wakePosted_ = PostMessageW(window_.get(), kRunTasks, 0, 0) != FALSE;
}

void Channel::Close() {
    std::vector<std::function<void()>> dropped;
    Window window;
    {
        std::lock_guard<std::mutex> lock(lock_);
        closed_ = true;
        dropped.swap(tasks_);
        window = std::move(window_);
    }
}

// One task at a time, in order: a task that pumps messages (a routine showing a dialog) does not
// run the tasks after it inside itself; they run once it has returned.
void Channel::RunPending() {
    if (running_) return;
    running_ = true;
    for (;;) {
        std::vector<std::function<void()>> tasks;
        {
            std::lock_guard<std::mutex> lock(lock_);
            tasks.swap(tasks_);
            wakePosted_ = false;
        }
        if (tasks.empty()) break;
        for (auto& task : tasks) {
            if (closed_) return;  // a task closed the view
            task();
        }
    }
    running_ = false;
}

void Channel::StartTimer(UINT_PTR id, UINT intervalMs, std::function<void()> tick) {
    if (closed_ || !SetTimer(window_.get(), id, intervalMs, nullptr)) return;
    timers_[id] = std::move(tick);
}

void Channel::StopTimer(UINT_PTR id) {
    if (timers_.erase(id) && window_) KillTimer(window_.get(), id);
}

// The tick is held while it runs: it may stop its timer or destroy the view.
void Channel::Tick(UINT_PTR id) {
    const auto found = timers_.find(id);
    if (found == timers_.end() || closed_) return;
    const std::function<void()> tick = found->second;
    tick();
}

LRESULT CALLBACK Channel::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kRunTasks && message != WM_TIMER) return DefWindowProcW(window, message, wParam, lParam);
    // Held while its tasks run: one of them may destroy the view that owns it.
    if (auto* channel = reinterpret_cast<Channel*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
        if (message == WM_TIMER)
            channel->shared_from_this()->Tick(wParam);
        else
            channel->shared_from_this()->RunPending();
    }
    return 0;
}

}  // namespace browser

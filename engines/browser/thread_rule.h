// The thread one side of the engine runs on, checked where that side is entered: the view's side
// belongs to the thread that made the view, the reader's side to the thread that reads the link.
// A call from any other thread is a race. With thread checks on (QUILLORA_THREAD_CHECKS, on in
// the tested build) it ends the process at once, saying where; without them it is only reported
// to the debugger.
#pragma once

#include <windows.h>

#include <atomic>

namespace browser {

// The exit code of a process that broke a thread rule.
constexpr UINT kThreadRuleBroken = 0x7E;

class ThreadRule {
public:
    enum class Owner { FirstToEnter, MakingThread };
    ThreadRule(const char* side, Owner owner)
        : side_(side), owner_(owner == Owner::MakingThread ? GetCurrentThreadId() : 0) {}
    ThreadRule(const ThreadRule&) = delete;
    ThreadRule& operator=(const ThreadRule&) = delete;

    void Enter(const char* entry) {
        const DWORD current = GetCurrentThreadId();
        DWORD owner = 0;
        if (!owner_.compare_exchange_strong(owner, current) && owner != current) Broken(entry, owner, current);
    }

private:
    void Broken(const char* entry, DWORD owner, DWORD current) const;

    const char* side_;
    std::atomic<DWORD> owner_;
};

}  // namespace browser

/*
 * Reports a broken thread rule with the entry, the calling thread and the owning one. It goes to
 * the debugger every time, and with thread checks compiled in also to standard error, after which
 * the process ends with kThreadRuleBroken.
 */
#include "engines/browser/thread_rule.h"

#include <cstdio>

namespace browser {

void ThreadRule::Broken(const char* entry, DWORD owner, DWORD current) const {
    char text[256];
    std::snprintf(text, sizeof text, "Quillora engine: %s entered on thread %lu; the %s side belongs to thread %lu\n",
                  entry, static_cast<unsigned long>(current), side_, static_cast<unsigned long>(owner));
    OutputDebugStringA(text);
#ifdef QUILLORA_THREAD_CHECKS
    std::fputs(text, stderr);
    std::fflush(stderr);
    TerminateProcess(GetCurrentProcess(), kThreadRuleBroken);
#endif
}

}  // namespace browser

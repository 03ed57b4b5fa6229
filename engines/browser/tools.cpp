#include "engines/browser/tools.h"

#include <shellapi.h>

#include <thread>

#include "engine/handles.h"
#include "engines/common/utf.h"

namespace browser {
namespace {

constexpr UINT kMillisecondsPerSecond = 1000;
// The timer of the view's channel that collects its page's garbage.
constexpr UINT_PTR kGarbageTimer = 1;

}  // namespace

void Tools::CollectGarbage(int intervalSeconds) {
    page_.Send("HeapProfiler.collectGarbage", Json::object());
    Channel& channel = *page_.channel();
    channel.StopTimer(kGarbageTimer);
    if (intervalSeconds > 0)
        channel.StartTimer(kGarbageTimer, static_cast<UINT>(intervalSeconds) * kMillisecondsPerSecond,
                           [this] { page_.Send("HeapProfiler.collectGarbage", Json::object()); });
}

// A bridge of the engine's serves the browser's own tools as a web address the system opens, and
// relays them to the page, with no port of the browser's and without starting it again.
void Tools::ShowDevtools(wkeCallback routine, void* param) {
    page_.state().Subscribe(static_cast<int>(PageEvent::DevtoolsShown), routine, param);
    devtoolsWanted_ = true;
    OpenDevtools();
}

void Tools::CloseDevtools() {
    if (devtools_) devtools_->Close();
    devtools_.reset();
}

void Tools::OpenDevtools() {
    const std::shared_ptr<Session>& session = page_.session();
    if (!devtoolsWanted_ || !session) return;
    devtoolsWanted_ = false;
    if (!devtools_ || !devtools_->open()) devtools_ = DevtoolsBridge::Open(page_.browser(), session->target());
    if (!devtools_) return;
    const std::wstring address = engines::Utf8ToUtf16(devtools_->address());
    std::weak_ptr<Channel> channel = page_.channel();
    Page* page = &page_;
    // Wine's ShellExecute can hold its thread until the browser it starts is idle.
    std::thread([address, channel, page] {
        INT_PTR result = 0;
        {
            const ComApartment com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
            result = reinterpret_cast<INT_PTR>(
                ShellExecuteW(nullptr, L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        }
        constexpr INT_PTR kLastError = 32;  // ShellExecute's results up to this are errors
        if (result <= kLastError) return;
        if (auto held = channel.lock()) held->Post([page] { page->Fire<PageEvent::DevtoolsShown>(); });
    }).detach();
}

}  // namespace browser

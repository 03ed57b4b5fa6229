/*
 * Keeps a lock-guarded array that maps each window to the host and view of the binding that made
 * it serve. Records are found by a linear search on the window. Writers take the lock exclusively
 * and readers take it shared. A record is removed only by the view that wrote it, so a later
 * binding of the same window survives an older binding's ForgetHost.
 */
#include "webview/host_table.h"

#include "engine/handles.h"

namespace webview {
namespace {

struct HostRecord {
    HWND window;
    void* host;
    wkeWebView view;
};

// Bindings may happen on any thread that owns a window; every message reads the table.
SRWLOCK g_lock = SRWLOCK_INIT;
HeapArray<HostRecord> g_records;

HostRecord* Find(HWND window) {
    for (HostRecord& record : g_records)
        if (record.window == window) return &record;
    return nullptr;
}

}  // namespace

bool RecordHost(HWND window, void* host, wkeWebView view) {
    AcquireSRWLockExclusive(&g_lock);
    bool recorded = true;
    // Each window has at most one record: a stale one is overwritten in place rather than a second
    // one appended.
    if (HostRecord* record = Find(window))
        *record = {window, host, view};
    else
        recorded = g_records.Append({window, host, view});
    ReleaseSRWLockExclusive(&g_lock);
    return recorded;
}

void* RecordedHost(HWND window) {
    AcquireSRWLockShared(&g_lock);
    const HostRecord* record = Find(window);
    void* host = record ? record->host : nullptr;
    ReleaseSRWLockShared(&g_lock);
    return host;
}

void* RecordedHost(HWND window, wkeWebView view) {
    AcquireSRWLockShared(&g_lock);
    const HostRecord* record = Find(window);
    void* host = record && record->view == view ? record->host : nullptr;
    ReleaseSRWLockShared(&g_lock);
    return host;
}

void ForgetHost(HWND window, wkeWebView view) {
    AcquireSRWLockExclusive(&g_lock);
    if (HostRecord* record = Find(window); record && record->view == view)
        g_records.RemoveAt(static_cast<std::size_t>(record - g_records.begin()));
    ReleaseSRWLockExclusive(&g_lock);
}

}  // namespace webview

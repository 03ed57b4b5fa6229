/*
 * Keeps a notification-area icon for each window and makes HICONs from ICO data. SetTrayIcon turns
 * the data into an icon and sends the matching add, modify or delete to the shell. It does so with
 * first-version NOTIFYICONDATAA records built by TrayRecord, and stores the handle and tip in
 * g_trayIcons, which EntryOf searches by window. RestoreTrayIcon re-adds an icon from that list,
 * and TrayEventOf maps the callback's mouse messages to TrayEvent values.
 */
#include "shell/tray.h"

#include <shellapi.h>

#include <cstring>

#include "engine/handles.h"
#include "shell/ico.h"
#include "shell/process.h"
#include "webview/dpi.h"

namespace shell {
namespace {

// The resource format version that CreateIconFromResource and CreateIconFromResourceEx require.
constexpr UINT kIconResourceVersion = 0x00030000;
constexpr std::size_t kTipBytes = 62;  // of the 64-byte field: the rest stays zero

// Each window's tray icon: its handle and tip, for changing, deleting and putting it back.
struct TrayEntry {
    HWND window;
    HICON icon;
    char tip[64];
};
// Holds only windows whose icon has been added; an entry leaves the array when its icon is
// removed.
HeapArray<TrayEntry> g_trayIcons;

TrayEntry* EntryOf(HWND window) {
    for (TrayEntry& entry : g_trayIcons)
        if (entry.window == window) return &entry;
    return nullptr;
}

NOTIFYICONDATAA TrayRecord(HWND window, HICON icon, UINT flags, const char* tip) {
    // The record starts zeroed, so after a tip cut at 62 bytes the remaining bytes are zero and
    // the tip stays terminated.
    NOTIFYICONDATAA record{};
    // The first-version size limits the shell to that version's fields, whose tip field is 64
    // bytes.
    record.cbSize = NOTIFYICONDATAA_V1_SIZE;
    record.hWnd = window;
    // Every window uses the same id; the window handle is what tells the icons apart.
    record.uID = kTrayIconId;
    record.uFlags = flags;
    record.uCallbackMessage = kTrayCallbackMessage;
    record.hIcon = icon;
    // Cut by bytes, even inside a double-byte character, as the first record version's users expect.
    if (tip) std::memcpy(record.szTip, tip, strnlen(tip, kTipBytes));
    return record;
}

}  // namespace

bool TrayEventOf(LPARAM mouseMessage, TrayEvent* event) {
    switch (mouseMessage) {
        case WM_LBUTTONUP: *event = TrayEvent::LeftUp; return true;
        case WM_LBUTTONDBLCLK: *event = TrayEvent::LeftDoubleClick; return true;
        case WM_RBUTTONUP:
        // A right click reports as RightUp whether the shell sends WM_RBUTTONUP or WM_CONTEXTMENU.
        case WM_CONTEXTMENU: *event = TrayEvent::RightUp; return true;
        default: return false;
    }
}

HICON MakeIconFromIcoData(const std::uint8_t* bytes, std::size_t length, bool prefer32) {
    ico::Image image{};
    if (!ico::FindImage(bytes, length, prefer32, &image)) return nullptr;
    auto* data = const_cast<BYTE*>(bytes + image.offset);
    const auto size = static_cast<DWORD>(image.size);
    HICON icon =
        CreateIconFromResourceEx(data, size, TRUE, kIconResourceVersion, image.width, image.height, LR_DEFAULTCOLOR);
    // When the first call fails, the older call is tried, but only for images that are not 16 bits
    // per pixel.
    if (!icon && image.bitCount != 16) icon = CreateIconFromResource(data, size, TRUE, kIconResourceVersion);
    return icon;
}

HICON MakeIconOfSize(const std::uint8_t* bytes, std::size_t length, int size) {
    ico::Image image{};
    // A size of zero or less yields no icon without reading the data.
    if (size <= 0 || !ico::FindImageForSize(bytes, length, size, &image)) return nullptr;
    auto* data = const_cast<BYTE*>(bytes + image.offset);
    return CreateIconFromResourceEx(data, static_cast<DWORD>(image.size), TRUE, kIconResourceVersion, size, size,
                                    LR_DEFAULTCOLOR);
}

void SetTrayIcon(HWND window, const std::uint8_t* data, std::size_t length, const char* tip) {
    HICON icon = nullptr;
    // Above or below 96 DPI, the small icon the taskbar shows at the window's scale; at 96 DPI
    // the 16-pixel rule of the icon data.
    const UINT dpi = webview::WindowDpi(window);
    // Null or empty data leaves icon null, which removes the window's icon further down.
    if (data && length > 0 && dpi != webview::kDefaultDpi)
        icon = MakeIconOfSize(data, length, webview::SystemMetricForDpi(SM_CXSMICON, dpi));
    if (!icon && data && length > 0) {
        // The image not preferred as 32-bit is tried first, then the 32-bit one.
        icon = MakeIconFromIcoData(data, length, false);
        if (!icon) icon = MakeIconFromIcoData(data, length, true);
    }
    // Without an icon the flags are 0, and the record then serves only for NIM_DELETE.
    const UINT flags = icon ? NIF_MESSAGE | NIF_ICON | NIF_TIP : 0;
    NOTIFYICONDATAA record = TrayRecord(window, icon, flags, tip);
    if (TrayEntry* entry = EntryOf(window)) {
        // The shell is told first, so it never keeps a handle that DestroyIcon has already freed.
        Shell_NotifyIconA(icon ? NIM_MODIFY : NIM_DELETE, &record);
        DestroyIcon(entry->icon);
        if (icon) {
            entry->icon = icon;
            std::memcpy(entry->tip, record.szTip, sizeof entry->tip);
        } else {
            // The entry's index is its distance from the start of the array.
            g_trayIcons.RemoveAt(static_cast<std::size_t>(entry - g_trayIcons.begin()));
        }
    } else if (icon) {
        TrayEntry added{window, icon, {}};
        std::memcpy(added.tip, record.szTip, sizeof added.tip);
        if (!g_trayIcons.Append(added)) {
            // The new icon is destroyed before the process ends, since no entry holds it.
            DestroyIcon(icon);
            FailOutOfMemory(2 * g_trayIcons.size() * sizeof added);
        }
        // The icon is added to the shell only after its entry is stored, so any icon shown here
        // has an entry.
        Shell_NotifyIconA(NIM_ADD, &record);
    }
}

void RestoreTrayIcon(HWND window) {
    const TrayEntry* entry = EntryOf(window);
    if (!entry) return;
    // The stored tip was already cut to 62 bytes when it was saved.
    NOTIFYICONDATAA record = TrayRecord(window, entry->icon, NIF_MESSAGE | NIF_ICON | NIF_TIP, entry->tip);
    Shell_NotifyIconA(NIM_ADD, &record);
}

}  // namespace shell

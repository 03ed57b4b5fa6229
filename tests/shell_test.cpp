// The shell's pieces in this process: texts, the tray record, icons from ICO data, the popup
// menu and its commands. The whole program is tested from outside in e2e/.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <shellapi.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "shell/ico.h"
#include "shell/icon_data.h"
#include "shell/main_window.h"
#include "shell/process.h"
#include "shell/shell_menu.h"
#include "shell/tray.h"
#include "tests/child_process.h"
#include "tests/fresh_process.h"
#include "tests/import_patch.h"
#include "tests/test_support.h"
#include "webview/dpi.h"

using ::testing::ElementsAre;

namespace {

// The first argument counts the texts that follow, and a null text adds nothing. HeapSize shows
// the result is on the process heap at exactly text length plus terminator. A count of zero still
// gives a non-null empty text.
TEST(ShellTexts, JoinTextsCountsANullTextAsEmpty) {
    const text::HostText joined = shell::JoinTexts(3, "C:\\clock", static_cast<const char*>(nullptr), "\\html");
    EXPECT_STREQ(joined.get(), "C:\\clock\\html");
    EXPECT_EQ(HeapSize(GetProcessHeap(), 0, joined.get()), std::strlen("C:\\clock\\html") + 1);
    EXPECT_STREQ(shell::JoinTexts(0).get(), "");
}

// ProgramDirectory ends with a backslash, which is popped. Each wide character is narrowed by
// truncation for the comparison, so only an ASCII path compares as intended.
TEST(ShellTexts, RunDirectoryIsTheProgramsDirectoryWithoutTheBackslash) {
    std::wstring directory = ProgramDirectory();
    directory.pop_back();
    EXPECT_EQ(std::string(shell::GetRunDirectory().get()), std::string(directory.begin(), directory.end()));
}

// A copy of the embedded icon bytes, so tests can damage it freely.
std::vector<std::uint8_t> ProgramIcon() {
    const shell::IconData icon = shell::ProgramIconData();
    return std::vector<std::uint8_t>(icon.bytes, icon.bytes + icon.length);
}

// Reads the colour bitmap's size, or the mask's for an icon without colour. GetIconInfo returns
// new bitmaps the caller must delete. A destroyed handle fails GetIconInfo and yields 0 by 0,
// which later tests use to detect destruction.
SIZE IconSize(HICON icon) {
    ICONINFO info{};
    if (!GetIconInfo(icon, &info)) return {0, 0};
    BITMAP bitmap{};
    GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
    if (info.hbmColor) DeleteObject(info.hbmColor);
    if (info.hbmMask) DeleteObject(info.hbmMask);
    return {bitmap.bmWidth, bitmap.bmHeight};
}

TEST(ProgramIcon, IsOne128By128ImageAt32BitsIn67646Bytes) {
    const std::vector<std::uint8_t> ico = ProgramIcon();
    ASSERT_EQ(ico.size(), 67646u);
    // Offsets follow the ICO layout: the image count is in bytes 4 to 5, and the first directory
    // entry starts at byte 6, with its bit count at bytes 12 to 13.
    EXPECT_EQ(ico[4] | (ico[5] << 8), 1);     // one image
    EXPECT_EQ(ico[6], 128);                   // width
    EXPECT_EQ(ico[12] | (ico[13] << 8), 32);  // bits per pixel
    // Both settings of prefer32 must yield the full 128 by 128 image.
    for (bool prefer32 : {false, true}) {
        HICON icon = shell::MakeIconFromIcoData(ico.data(), ico.size(), prefer32);
        ASSERT_NE(icon, nullptr);
        const SIZE size = IconSize(icon);
        EXPECT_EQ(size.cx, 128);
        EXPECT_EQ(size.cy, 128);
        DestroyIcon(icon);
    }
}

TEST(ProgramIcon, DamagedDataGivesNoIcon) {
    const std::vector<std::uint8_t> good = ProgramIcon();
    ASSERT_FALSE(good.empty());
    struct Damage {
        const char* what;
        std::size_t at;
        std::uint8_t value;
    };
    // Each case changes one byte of a good copy. Byte 5 is the count's high byte. The one entry's
    // size spans bytes 14 to 17 and its offset bytes 18 to 21. The image data starts at 6 + 16 =
    // 22, where 0x89 begins a PNG signature.
    const Damage damages[] = {
        {"reserved word not zero", 0, 1},
        {"type 3", 2, 3},
        {"no images", 4, 0},
        {"a huge count", 5, 0x7F},
        {"size past the end", 17, 0x10},
        {"offset past the end", 21, 0x10},
        {"a PNG image", 22, 0x89},
    };
    for (const Damage& damage : damages) {
        std::vector<std::uint8_t> bad = good;
        bad[damage.at] = damage.value;
        EXPECT_EQ(shell::MakeIconFromIcoData(bad.data(), bad.size(), false), nullptr) << damage.what;
    }
    // Length 21 ends one byte short of the 22-byte header plus directory, and size - 1 drops the
    // image's last byte.
    EXPECT_EQ(shell::MakeIconFromIcoData(good.data(), 21, false), nullptr) << "cut inside the directory";
    EXPECT_EQ(shell::MakeIconFromIcoData(good.data(), good.size() - 1, false), nullptr) << "cut inside the image";
    EXPECT_EQ(shell::MakeIconFromIcoData(nullptr, 0, false), nullptr);
}

// An ICO file of square 32-bit images of the given widths, in that order.
std::vector<std::uint8_t> IcoOfWidths(std::initializer_list<int> widths) {
    // The directory is a 6-byte header plus one 16-byte entry per width, and images are appended
    // after it in the given order.
    constexpr std::size_t kHeader = 6, kEntry = 16, kInfo = 40;
    std::vector<std::uint8_t> file(kHeader + kEntry * widths.size());
    auto put = [&file](std::size_t at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) file[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    // The type word 1 marks an icon file. Bytes 0 to 1 stay zero as the reserved word.
    put(2, 1, 2);
    put(4, static_cast<std::uint32_t>(widths.size()), 2);
    std::size_t index = 0;
    for (const int width : widths) {
        const auto w = static_cast<std::uint32_t>(width);
        // Each AND-mask row is padded to 4 bytes. For w = 16 that is 4 bytes, so the image is 40 +
        // 16 * 16 * 4 + 4 * 16 = 1128 bytes.
        const std::uint32_t maskRow = (w + 31) / 32 * 4;
        const std::uint32_t size = static_cast<std::uint32_t>(kInfo) + w * w * 4 + maskRow * w;
        const std::size_t entry = kHeader + kEntry * index++;
        // Width and height are each one byte, so widths must be below 256.
        file[entry] = file[entry + 1] = static_cast<std::uint8_t>(width);
        put(entry + 4, 1, 2);
        put(entry + 6, 32, 2);
        put(entry + 8, size, 4);
        // The offset is the file's length before this image is appended, so each image follows the
        // previous one.
        put(entry + 12, static_cast<std::uint32_t>(file.size()), 4);
        const std::size_t image = file.size();
        file.resize(image + size, 0x80);  // grey, half opaque
        put(image, static_cast<std::uint32_t>(kInfo), 4);
        put(image + 4, w, 4);
        // The header's height counts both the colour and mask halves, hence 2 * w.
        put(image + 8, 2 * w, 4);
        put(image + 12, 1, 2);
        put(image + 14, 32, 2);
        put(image + 16, 0, 24);
    }
    return file;
}

// The image an icon of a size is drawn from: the narrowest at least that wide, else the widest.
TEST(IcoImages, TheBestImageForASize) {
    const struct {
        std::initializer_list<int> widths;
        int size;
        int chosen;
    } cases[] = {
        {{16, 32, 48}, 8, 16},  {{16, 32, 48}, 16, 16}, {{16, 32, 48}, 17, 32}, {{16, 32, 48}, 24, 32},
        {{16, 32, 48}, 40, 48}, {{16, 32, 48}, 64, 48}, {{48, 16, 32}, 24, 32}, {{48, 16, 32}, 20, 32},
        {{32}, 24, 32},         {{32}, 48, 32},
    };
    // FindImageForSize must pick the expected image regardless of directory order: in {48, 16, 32}
    // a size of 24 picks 32. MakeIconOfSize must then draw it at exactly the requested size.
    for (const auto& c : cases) {
        const std::vector<std::uint8_t> ico = IcoOfWidths(c.widths);
        ico::Image image{};
        ASSERT_TRUE(ico::FindImageForSize(ico.data(), ico.size(), c.size, &image)) << c.size;
        EXPECT_EQ(image.width, c.chosen) << "for " << c.size;
        HICON icon = shell::MakeIconOfSize(ico.data(), ico.size(), c.size);
        ASSERT_NE(icon, nullptr) << c.size;
        EXPECT_EQ(IconSize(icon).cx, c.size);
        EXPECT_EQ(IconSize(icon).cy, c.size);
        DestroyIcon(icon);
    }
    // Cutting one byte damages only the last image, 32, which is the one chosen for size 24.
    std::vector<std::uint8_t> cut = IcoOfWidths({16, 32});
    cut.resize(cut.size() - 1);
    EXPECT_EQ(shell::MakeIconOfSize(cut.data(), cut.size(), 24), nullptr) << "the chosen image runs past the end";
    EXPECT_EQ(shell::MakeIconOfSize(cut.data(), 21, 24), nullptr) << "cut inside the directory";
    EXPECT_EQ(shell::MakeIconOfSize(nullptr, 0, 24), nullptr);
}

TEST(TrayEvents, MapTheMouseActions) {
    struct Case {
        LPARAM mouse;
        bool raises;
        shell::TrayEvent event;
    };
    // WM_CONTEXTMENU also counts as RightUp. Presses, moves, the right double-click and the middle
    // button raise nothing, and event is compared only when one is raised.
    const Case cases[] = {
        {WM_LBUTTONUP, true, shell::TrayEvent::LeftUp},
        {WM_LBUTTONDBLCLK, true, shell::TrayEvent::LeftDoubleClick},
        {WM_RBUTTONUP, true, shell::TrayEvent::RightUp},
        {WM_CONTEXTMENU, true, shell::TrayEvent::RightUp},
        {WM_MOUSEMOVE, false, {}},
        {WM_LBUTTONDOWN, false, {}},
        {WM_RBUTTONDOWN, false, {}},
        {WM_RBUTTONDBLCLK, false, {}},
        {WM_MBUTTONUP, false, {}},
    };
    for (const Case& c : cases) {
        shell::TrayEvent event{};
        EXPECT_EQ(shell::TrayEventOf(c.mouse, &event), c.raises) << std::hex << c.mouse;
        if (c.raises) {
            EXPECT_EQ(event, c.event) << std::hex << c.mouse;
        }
    }
}

// The first version of the record, which the program hands over: 88 bytes on x86, and 104 on
// x86-64, where its window and icon handles are 8 bytes each and aligned.
#if defined(__x86_64__)
constexpr DWORD kFirstRecordSize = 104;
#else
constexpr DWORD kFirstRecordSize = 88;
#endif

// What reached Shell_NotifyIconA: the message and the record's first version.
struct NotifyCall {
    DWORD message;
    NOTIFYICONDATAA record;
};
// The calls RecordNotification sees, in order. The fixture clears it in SetUp.
std::vector<NotifyCall> g_notifications;

// Copies only the first version's bytes, so a record of that size is never read past. The rest of
// call.record stays zeroed. Returning TRUE reports success.
BOOL WINAPI RecordNotification(DWORD message, PNOTIFYICONDATAA data) {
    NotifyCall call{message, {}};
    std::memcpy(&call.record, data, NOTIFYICONDATAA_V1_SIZE);
    g_notifications.push_back(call);
    return TRUE;
}

// SetUp requires the import patch to be active, so calls reach RecordNotification. TearDown
// removes the window's icon, so later tests start with none.
class TrayIcon : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(patch.active());
        g_notifications.clear();
    }
    void TearDown() override { shell::SetTrayIcon(window.get(), nullptr, 0, nullptr); }

    ImportPatch patch{"shell32.dll", "Shell_NotifyIconA", reinterpret_cast<const void*>(RecordNotification)};
    TestWindow window;
    std::vector<std::uint8_t> icon = ProgramIcon();
};

// The first call for a window adds the icon, and a second call modifies it and destroys the first
// handle. Null data deletes the icon with no flags, and a further null call finds nothing to
// delete.
TEST_F(TrayIcon, AddsThenChangesThenDeletes) {
    shell::SetTrayIcon(window.get(), icon.data(), icon.size(), "Quillora");
    ASSERT_EQ(g_notifications.size(), 1u);
    const NOTIFYICONDATAA& added = g_notifications[0].record;
    EXPECT_EQ(g_notifications[0].message, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(added.cbSize, kFirstRecordSize);
    EXPECT_EQ(added.hWnd, window.get());
    EXPECT_EQ(added.uID, 100u);
    EXPECT_EQ(added.uFlags, 7u);
    EXPECT_EQ(added.uCallbackMessage, 0x8064u);
    EXPECT_STREQ(added.szTip, "Quillora");
    EXPECT_EQ(IconSize(added.hIcon).cx, 128);

    shell::SetTrayIcon(window.get(), icon.data(), icon.size(), "Quillora");
    ASSERT_EQ(g_notifications.size(), 2u);
    EXPECT_EQ(g_notifications[1].message, static_cast<DWORD>(NIM_MODIFY));
    EXPECT_EQ(g_notifications[1].record.uFlags, 7u);
    EXPECT_EQ(IconSize(added.hIcon).cx, 0) << "the previous icon is destroyed";

    const HICON second = g_notifications[1].record.hIcon;
    shell::SetTrayIcon(window.get(), nullptr, 0, "Quillora");
    ASSERT_EQ(g_notifications.size(), 3u);
    EXPECT_EQ(g_notifications[2].message, static_cast<DWORD>(NIM_DELETE));
    EXPECT_EQ(g_notifications[2].record.uFlags, 0u);
    EXPECT_EQ(IconSize(second).cx, 0);

    // Without an icon there is nothing left to delete.
    shell::SetTrayIcon(window.get(), nullptr, 0, nullptr);
    EXPECT_EQ(g_notifications.size(), 3u);
}

// Each window keeps its own icon: a second window's icon neither replaces nor leaks the first's.
TEST_F(TrayIcon, EachWindowHasItsOwn) {
    // Deleting the first window's icon must leave the second's record and handle alone.
    // RestoreTrayIcon re-adds that window's stored handle and tip.
    TestWindow other;
    shell::SetTrayIcon(window.get(), icon.data(), icon.size(), "one");
    shell::SetTrayIcon(other.get(), icon.data(), icon.size(), "two");
    shell::SetTrayIcon(window.get(), nullptr, 0, nullptr);
    ASSERT_EQ(g_notifications.size(), 3u);
    EXPECT_EQ(g_notifications[1].message, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(g_notifications[1].record.hWnd, other.get());
    EXPECT_EQ(g_notifications[2].message, static_cast<DWORD>(NIM_DELETE));
    EXPECT_EQ(g_notifications[2].record.hWnd, window.get());
    EXPECT_EQ(IconSize(g_notifications[0].record.hIcon).cx, 0) << "the first window's icon is destroyed";
    EXPECT_EQ(IconSize(g_notifications[1].record.hIcon).cx, 128) << "the second window's icon stays";

    shell::RestoreTrayIcon(other.get());
    ASSERT_EQ(g_notifications.size(), 4u);
    EXPECT_EQ(g_notifications[3].record.hIcon, g_notifications[1].record.hIcon);
    EXPECT_STREQ(g_notifications[3].record.szTip, "two");
    shell::SetTrayIcon(other.get(), nullptr, 0, nullptr);
    ASSERT_EQ(g_notifications.size(), 5u);
    EXPECT_EQ(g_notifications[4].message, static_cast<DWORD>(NIM_DELETE));
    EXPECT_EQ(IconSize(g_notifications[1].record.hIcon).cx, 0);
}

TEST_F(TrayIcon, TipIsCutAt62BytesEvenInsideACharacter) {
    // The first 62 bytes are kept however they split a character. Byte 62 ends the text, and byte
    // 63 stays zero.
    std::string tip(61, 'a');
    tip += "\xD6\xD0\xD6\xD0";  // the 62nd byte is the first half of 中
    shell::SetTrayIcon(window.get(), icon.data(), icon.size(), tip.c_str());
    ASSERT_EQ(g_notifications.size(), 1u);
    const char* field = g_notifications[0].record.szTip;
    EXPECT_EQ(std::string(field), std::string(61, 'a') + "\xD6");
    EXPECT_EQ(field[62], '\0');
    EXPECT_EQ(field[63], '\0');
}

TEST_F(TrayIcon, DataWithoutAnIconAddsNothing) {
    // A nonzero reserved word means no icon can be made, so nothing reaches the shell.
    std::vector<std::uint8_t> bad = icon;
    bad[0] = 1;
    shell::SetTrayIcon(window.get(), bad.data(), bad.size(), "Quillora");
    EXPECT_TRUE(g_notifications.empty());
}

// The tray shows the small icon at the window's scale: at 96 DPI the program's 128-pixel image as
// it is, at any other drawn at the system's small-icon size for that DPI.
TEST_F(TrayIcon, SizedForTheDisplayScale) {
    const UINT dpi = webview::WindowDpi(window.get());
    shell::SetTrayIcon(window.get(), icon.data(), icon.size(), "Quillora");
    ASSERT_EQ(g_notifications.size(), 1u);
    // At any other DPI the size comes from the system's small-icon metric for that DPI.
    const int expected = dpi == webview::kDefaultDpi ? 128 : webview::SystemMetricForDpi(SM_CXSMICON, dpi);
    const SIZE size = IconSize(g_notifications[0].record.hIcon);
    EXPECT_EQ(size.cx, expected) << dpi << " DPI";
    EXPECT_EQ(size.cy, expected) << dpi << " DPI";
}

// RestoreTrayIcon adds the record again, with the same handle and tip, for a taskbar that has been
// re-created.
TEST_F(TrayIcon, IsAddedAgainWhenTheTaskbarComesBack) {
    shell::SetTrayIcon(window.get(), icon.data(), icon.size(), "Quillora");
    shell::RestoreTrayIcon(window.get());
    ASSERT_EQ(g_notifications.size(), 2u);
    EXPECT_EQ(g_notifications[1].message, static_cast<DWORD>(NIM_ADD));
    EXPECT_EQ(g_notifications[1].record.hIcon, g_notifications[0].record.hIcon);
    EXPECT_STREQ(g_notifications[1].record.szTip, "Quillora");
}

// The popup menu, read while it is open: a thread timer runs inside the menu's modal loop.
struct OpenMenu {
    std::vector<std::wstring> captions;
    std::vector<UINT> commands;
    std::vector<UINT> states;
    RECT rect{};
    bool seen = false;
};
// Filled by ReadOpenMenu. The test resets it before each use.
OpenMenu g_menu;

// "#32768" is the system's menu window class. Until the popup is visible the timer waits for its
// next tick. It then stops itself so the read happens only once, reads every item through the menu
// handle the popup reports, and calls EndMenu so ShowPopupMenu can return. Captions are read into
// 64 characters at most.
void CALLBACK ReadOpenMenu(HWND, UINT, UINT_PTR timer, DWORD) {
    HWND popup = FindWindowW(L"#32768", nullptr);
    if (!popup || !IsWindowVisible(popup)) return;
    KillTimer(nullptr, timer);
    g_menu.seen = true;
    GetWindowRect(popup, &g_menu.rect);
    auto menu = reinterpret_cast<HMENU>(SendMessageW(popup, MN_GETHMENU, 0, 0));
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t caption[64] = {};
        GetMenuStringW(menu, static_cast<UINT>(i), caption, 64, MF_BYPOSITION);
        g_menu.captions.emplace_back(caption);
        g_menu.commands.push_back(GetMenuItemID(menu, i));
        g_menu.states.push_back(GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION));
    }
    EndMenu();
}

TEST(PopupMenu, ShowsTheThreeItemsBelowAndRightOfTheCursor) {
    TestWindow owner;
    // The cursor is read back because SetCursorPos may clamp it. The menu's corner must sit 3
    // pixels right of and below it.
    SetCursorPos(500, 400);
    POINT cursor{};
    GetCursorPos(&cursor);
    g_menu = {};
    SetTimer(nullptr, 0, 100, ReadOpenMenu);
    shell::ShowPopupMenu(owner.get());
    ASSERT_TRUE(g_menu.seen);
    EXPECT_THAT(g_menu.captions, ElementsAre(L"\u5173\u6CE8\u516C\u4F17\u53F7", L"\u52A0\u4EA4\u6D41\u7FA4",
                                             L"\u9000\u51FA\u8F6F\u4EF6"));  // 关注公众号, 加交流群, 退出软件
    EXPECT_THAT(g_menu.commands, ElementsAre(20001u, 20002u, 20003u));
    // Every item must be enabled, unchecked and without a submenu.
    for (UINT state : g_menu.states) EXPECT_EQ(state & (MF_GRAYED | MF_CHECKED | MF_POPUP), 0u);
    EXPECT_EQ(g_menu.rect.left, cursor.x + 3);
    EXPECT_EQ(g_menu.rect.top, cursor.y + 3);
    EXPECT_EQ(FindWindowW(L"#32768", nullptr) && IsWindowVisible(FindWindowW(L"#32768", nullptr)), false);
}

// One line per ShellExecuteA call, in call order.
std::vector<std::string> g_opened;

// Formats a call as verb and file, plus markers for a non-null parameters or directory and for any
// show other than SW_SHOWNORMAL. Returning 33, above 32, is what ShellExecute returns on success.
HINSTANCE WINAPI RecordOpen(HWND, LPCSTR verb, LPCSTR file, LPCSTR parameters, LPCSTR directory, INT show) {
    g_opened.push_back(std::string(verb) + " " + file + (parameters ? " +parameters" : "") +
                       (directory ? " +directory" : "") + (show == SW_SHOWNORMAL ? "" : " +show"));
    return reinterpret_cast<HINSTANCE>(33);
}

// Commands 20001 and 20002 both open the same address, with no extras, whatever the high word
// holds. The neighbouring and unrelated ids open nothing.
TEST(MenuCommands, MapBackToTheirItems) {
    ImportPatch patch("shell32.dll", "ShellExecuteA", reinterpret_cast<const void*>(RecordOpen));
    ASSERT_TRUE(patch.active());
    g_opened.clear();
    const std::string forum = "open https://forum.example.com/forum.php?mod=guide&view=my";
    for (WPARAM command : {20001u, 20002u}) {
        shell::OnMenuCommand(command);
        shell::OnMenuCommand(MAKEWPARAM(command, 1));  // the high word is not looked at
    }
    EXPECT_THAT(g_opened, ElementsAre(forum, forum, forum, forum));
    g_opened.clear();
    for (WPARAM command : {0u, 19999u, 20000u, 20004u, 0xE100u, 0xFFFFu}) shell::OnMenuCommand(command);
    EXPECT_TRUE(g_opened.empty());
}

}  // namespace

namespace {

// When MainWindow first became visible, and how long the engine log was then.
int g_logSizeWhenShown = -1;
// Kept so WatchShowing can pass each message on with CallNextHookEx.
HHOOK g_showHook = nullptr;

// Records the log size at the first WM_SHOWWINDOW that shows MainWindow. The negative start value
// marks "not yet". message is read only when code is non-negative, thanks to the short-circuit.
LRESULT CALLBACK WatchShowing(int code, WPARAM wParam, LPARAM lParam) {
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code >= 0 && message->message == WM_SHOWWINDOW && message->wParam && message->hwnd == shell::MainWindow() &&
        g_logSizeWhenShown < 0)
        g_logSizeWhenShown = standinLogSize();
    return CallNextHookEx(g_showHook, code, wParam, lParam);
}

TEST(FreshProcess, MainWindowIsShownOnlyOnceItsViewIsBoundAndThePageLoading) {
    FRESH_PROCESS_ONLY();
    // The hook watches only this thread, from before startup until loading returns.
    g_showHook = SetWindowsHookExW(WH_CALLWNDPROC, WatchShowing, nullptr, GetCurrentThreadId());
    shell::StartProcess(GetModuleHandleW(nullptr));
    shell::CreateHost();
    ASSERT_TRUE(shell::LoadMainWindow(GetModuleHandleW(nullptr)));
    UnhookWindowsHookEx(g_showHook);

    HWND main = shell::MainWindow();
    ASSERT_TRUE(IsWindowVisible(main));
    ASSERT_GT(g_logSizeWhenShown, 0);
    const std::vector<std::string> log = EngineLog();
    std::vector<std::string> beforeShown(log.begin(), log.begin() + g_logSizeWhenShown);
    auto has = [&](const std::string& prefix) {
        for (const std::string& entry : beforeShown)
            if (entry.rfind(prefix, 0) == 0) return true;
        return false;
    };
    // Before showing, the log must hold the view's creation, its binding to the main window and
    // the start of a load.
    EXPECT_TRUE(has("wkeCreateWebView()"));
    EXPECT_TRUE(has("wkeSetHandle(1, " + Id(main) + ")"));
    EXPECT_TRUE(has("wkeLoadW(1, L\""));
    EXPECT_TRUE(GetWindowLongW(main, GWL_EXSTYLE) & WS_EX_LAYERED);
    RECT rect{};
    GetWindowRect(main, &rect);
    EXPECT_EQ(rect.right - rect.left, 1115);
    EXPECT_EQ(rect.bottom - rect.top, 721);
    // Centred on the primary screen with integer division: a 1920-pixel-wide screen gives (1920 -
    // 1115) / 2 = 402.
    EXPECT_EQ(rect.left, (GetSystemMetrics(SM_CXSCREEN) - 1115) / 2);
    EXPECT_EQ(rect.top, (GetSystemMetrics(SM_CYSCREEN) - 721) / 2);
    // Destroying the window must release the view, and destroying view 1 must be the last engine
    // call.
    shell::DestroyMainWindow();
    EXPECT_EQ(shell::Host()->GetViewHandle(), nullptr);
    EXPECT_EQ(EngineLog().back(), "wkeDestroyWebView(1)");
}

// What the window's creation leaves that nothing else would show: both icons, the run directory
// as the current one, the drag from the strip the label leaves free, the raise from the tray.
TEST(FreshProcess, MainWindowSettingsAndItsStripAndTheRaise) {
    FRESH_PROCESS_ONLY();
    SetCurrentDirectoryW(L"C:\\");
    shell::StartProcess(GetModuleHandleW(nullptr));
    shell::CreateHost();
    ASSERT_TRUE(shell::LoadMainWindow(GetModuleHandleW(nullptr)));
    HWND main = shell::MainWindow();

    EXPECT_NE(SendMessageW(main, WM_GETICON, ICON_BIG, 0), 0);
    EXPECT_NE(SendMessageW(main, WM_GETICON, ICON_SMALL, 0), 0);
    wchar_t current[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    EXPECT_EQ(std::wstring(current) + L"\\", ProgramDirectory());

    // A left press where the label does not reach lands on MainWindow and asks for a drag; a right
    // press there does not.
    PumpMessages();
    // Points on the strip at the right and bottom edges that the label leaves uncovered. A left
    // press makes PreDispatch post WM_NCLBUTTONDOWN with HTCAPTION, which drags the window.
    // PM_REMOVE takes that message out, so the next case starts with an empty queue.
    const struct {
        int x, y;
        UINT press;
        bool drags;
    } presses[] = {{1112, 100, WM_LBUTTONDOWN, true},
                   {1114, 0, WM_LBUTTONDOWN, true},
                   {0, 720, WM_LBUTTONDOWN, true},
                   {1114, 720, WM_LBUTTONDOWN, true},
                   {1113, 300, WM_RBUTTONDOWN, false}};
    for (const auto& p : presses) {
        EXPECT_EQ(ChildWindowFromPointEx(main, POINT{p.x, p.y}, CWP_SKIPINVISIBLE), main) << p.x << ", " << p.y;
        const MSG press{main, p.press, 0, MAKELPARAM(p.x, p.y), 0, {}};
        shell::PreDispatch(press);
        MSG posted{};
        const bool drag = PeekMessageW(&posted, main, WM_NCLBUTTONDOWN, WM_NCLBUTTONDOWN, PM_REMOVE);
        EXPECT_EQ(drag, p.drags) << p.x << ", " << p.y;
        if (drag) {
            EXPECT_EQ(posted.wParam, static_cast<WPARAM>(HTCAPTION));
        }
    }
    // Just inside the strip, the label covers the point.
    EXPECT_NE(ChildWindowFromPointEx(main, POINT{1111, 719}, CWP_SKIPINVISIBLE), main);

    // A double-click on the tray icon raises the clock above a window that has the focus, without
    // taking the focus or staying topmost.
    TestWindow other{400, 300, 200, 200};
    SetForegroundWindow(other.get());
    SetFocus(other.get());
    PumpMessages();
    ASSERT_EQ(GetFocus(), other.get());
    // The tray icon's id is passed as wParam and the mouse action as lParam.
    SendMessageW(main, shell::kTrayCallbackMessage, shell::kTrayIconId, WM_LBUTTONDBLCLK);
    EXPECT_EQ(GetFocus(), other.get());
    EXPECT_FALSE(GetWindowLongW(main, GWL_EXSTYLE) & WS_EX_TOPMOST);
    bool mainFirst = false;
    // Walks the z-order from the top: main must come before the window that has the focus.
    for (HWND w = GetTopWindow(nullptr); w; w = GetWindow(w, GW_HWNDNEXT)) {
        if (w == main) mainFirst = true;
        if (w == main || w == other.get()) break;
    }
    EXPECT_TRUE(mainFirst);
    shell::DestroyMainWindow();
}

// Runs the FreshProcess test of that name in a new child process and reports whether it passed.
TEST(ShellFreshProcess, MainWindowSettingsAndItsStripAndTheRaise) {
    EXPECT_TRUE(PassesInFreshProcess("MainWindowSettingsAndItsStripAndTheRaise"));
}

TEST(ShellFreshProcess, MainWindowIsShownOnlyOnceItsViewIsBoundAndThePageLoading) {
    EXPECT_TRUE(PassesInFreshProcess("MainWindowIsShownOnlyOnceItsViewIsBoundAndThePageLoading"));
}

}  // namespace

namespace {

// More than the process can ever have, printed as the box must show it.
#if defined(__x86_64__)
constexpr std::size_t kTooMuch = std::size_t{1} << 62;
constexpr char kTooMuchText[] = "4611686018427387904 bytes";
#else
constexpr std::size_t kTooMuch = 0x7FFFFFF0;
constexpr char kTooMuchText[] = "2147483632 bytes";
#endif

// Flushing makes the line reach the parent even if the process ends abruptly.
void SayExitRoutineRan() {
    std::printf("exit routine ran\n");
    std::fflush(stdout);
}

// A window whose queued message runs out of memory again, were it dispatched.
LRESULT CALLBACK AllocatesTooMuch(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER) {
        std::printf("dispatched\n");
        std::fflush(stdout);
        shell::Allocate(kTooMuch);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Registers an exit routine, queues WM_USER to a window that would allocate again, then exhausts
// the heap. The parent checks which of the printed lines appeared.
TEST(FreshProcess, ExhaustedHeapEndsTheProgram) {
    FRESH_PROCESS_ONLY();
    shell::AtExit(SayExitRoutineRan);
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = AllocatesTooMuch;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = L"AllocatesTooMuch";
    RegisterClassW(&windowClass);
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                  windowClass.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    PostMessageW(window, WM_USER, 0, 0);
    std::printf("allocating\n");
    std::fflush(stdout);
    shell::Allocate(kTooMuch);
    std::printf("allocated\n");
}

// One box only: a second exhaustion while the box is up would leave a box nobody answers.
TEST(OutOfMemory, ShowsTheRequestedSizeAndEndsWithMinusOneWithoutTheExitRoutines) {
    // An exit code of 0xFFFFFFFF is -1. The box must show the requested size in bytes, and nothing
    // after the failed allocation may print: not "allocated", not the exit routine's line, and not
    // the queued handler's line.
    const ChildRun run = RunFreshProcess("ExhaustedHeapEndsTheProgram");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0xFFFFFFFFu);
    EXPECT_THAT(run.messageBoxText, ::testing::HasSubstr(kTooMuchText));
    EXPECT_THAT(run.output, ::testing::HasSubstr("allocating\n"));
    EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr("allocated")));
    EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr("exit routine ran")));
    EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr("dispatched")));
}

// Each N is a separate function, so each registration is a distinct pointer.
template <int N>
void SayExitRoutine() {
    std::printf("exit %d\n", N);
    std::fflush(stdout);
}

// The fold registers SayExitRoutine<0> through <N-1> in increasing order.
template <int... N>
void RegisterExitRoutines(std::integer_sequence<int, N...>) {
    (shell::AtExit(SayExitRoutine<N>), ...);
}

constexpr int kManyExitRoutines = 20;

TEST(FreshProcess, EveryExitRoutineRunsOnce) {
    FRESH_PROCESS_ONLY();
    RegisterExitRoutines(std::make_integer_sequence<int, kManyExitRoutines>());
    shell::AtExit(SayExitRoutine<3>);  // already there: changes nothing
    shell::ExitProgram(0);
}

// The output must end with exit 0 to 19, each exactly once and in registration order, and the exit
// code passed to ExitProgram must arrive as 0.
TEST(ExitRoutines, AnyNumberRunInTheirOrder) {
    const ChildRun run = RunFreshProcess("EveryExitRoutineRunsOnce");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0u);
    std::string expected;
    for (int i = 0; i < kManyExitRoutines; ++i) expected += "exit " + std::to_string(i) + "\n";
    EXPECT_THAT(run.output, ::testing::EndsWith(expected));
}

// Lets the replacement reach the real CreateWindowExW.
const ImportPatch* g_createWindow = nullptr;

// A class given as an atom is not a string pointer, so it passes through without comparison. Only
// the owner class is refused, and every other creation goes to the original.
HWND WINAPI RefuseOwnerWindow(DWORD exStyle, LPCWSTR className, LPCWSTR title, DWORD style, int x, int y, int width,
                              int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID parameter) {
    if (!IS_INTRESOURCE(className) && lstrcmpW(className, L"QuilloraOwner") == 0) return nullptr;
    return g_createWindow->original<decltype(&CreateWindowExW)>()(exStyle, className, title, style, x, y, width, height,
                                                                  parent, menu, instance, parameter);
}

TEST(FreshProcess, WithoutTheOwnerWindowTheProgramStops) {
    FRESH_PROCESS_ONLY();
    // Static, so the patch stays in place for the rest of the process.
    static ImportPatch refuse("user32.dll", "CreateWindowExW", reinterpret_cast<const void*>(RefuseOwnerWindow));
    ASSERT_TRUE(refuse.active());
    g_createWindow = &refuse;
    shell::AtExit(SayExitRoutine<0>);
    shell::StartProcess(GetModuleHandleW(nullptr));
    std::printf("started\n");
}

// Stopping must exit with -1, show a box mentioning the owner window and print nothing after
// StartProcess. Unlike running out of memory, the registered exit routine still runs.
TEST(OwnerWindow, ThatCannotBeCreatedStopsTheProgramInTheOpen) {
    const ChildRun run = RunFreshProcess("WithoutTheOwnerWindowTheProgramStops");
    ASSERT_TRUE(run.finished);
    EXPECT_EQ(run.exitCode, 0xFFFFFFFFu);
    EXPECT_THAT(run.messageBoxText, ::testing::HasSubstr("owner window"));
    EXPECT_THAT(run.output, ::testing::Not(::testing::HasSubstr("started")));
    EXPECT_THAT(run.output, ::testing::HasSubstr("exit 0\n"));
}

}  // namespace

/*
 * Turns the engine's Windows mouse and keyboard messages into the parameter objects of the
 * DevTools protocol's Input.dispatchMouseEvent and Input.dispatchKeyEvent commands. Mouse buttons
 * and Control and Shift come from the message's own flags, while Alt for mouse events and every
 * key modifier are read from the thread's key state through GetKeyState. A Clicks value kept by
 * the caller is advanced by each press in MouseEvent and read on every press and release, so all
 * of one view's mouse messages must pass through the same Clicks in the order they came. A key
 * gets its DOM key and code from two fixed tables first, then from the ranges of letters, digits,
 * number-pad digits and function keys.
 */
#include "engines/browser/input.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engines/common/utf.h"

namespace browser {
namespace {

// The engine's flags: mouse flags have the MK_ bits' values; key flags the repeat bit.
constexpr unsigned kMouseLeft = MK_LBUTTON;
constexpr unsigned kMouseRight = MK_RBUTTON;
constexpr unsigned kMouseShift = MK_SHIFT;
constexpr unsigned kMouseControl = MK_CONTROL;
constexpr unsigned kMouseMiddle = MK_MBUTTON;
// Only these two key-flag bits are read: KeyEvent and CharEvent test the repeat bit, and KeyEvent
// alone tests the extended bit.
constexpr unsigned kKeyRepeat = 0x4000;
constexpr unsigned kKeyExtended = 0x0100;

// The protocol's pressed-buttons bits.
constexpr int kButtonsLeft = 1;
constexpr int kButtonsRight = 2;
constexpr int kButtonsMiddle = 4;

// GetKeyState's high bit is set while the key is held, as the thread's message queue last saw it,
// not the hardware at this instant.
bool Down(int key) { return (GetKeyState(key) & 0x8000) != 0; }

// Alt has no bit among the mouse flags, so it alone is read from the key state.
int MouseModifiers(unsigned flags) {
    int modifiers = 0;
    if (flags & kMouseControl) modifiers |= kModifierControl;
    if (flags & kMouseShift) modifiers |= kModifierShift;
    if (Down(VK_MENU)) modifiers |= kModifierAlt;
    return modifiers;
}

// Each held button maps to its own bit, so left and middle held together give 1 | 4 = 5.
int PressedButtons(unsigned flags) {
    int buttons = 0;
    if (flags & kMouseLeft) buttons |= kButtonsLeft;
    if (flags & kMouseRight) buttons |= kButtonsRight;
    if (flags & kMouseMiddle) buttons |= kButtonsMiddle;
    return buttons;
}

// The protocol's key locations; the number pad's is a flag of its own (isKeypad).
constexpr int kLocationLeft = 1;
constexpr int kLocationRight = 2;
constexpr int kLocationNumpad = 3;

// A location of 0, the standard keys, adds nothing; the number pad sets isKeypad instead, so no
// event ever carries location 3.
void Locate(int location, Json& event) {
    if (location == kLocationNumpad)
        event["isKeypad"] = true;
    else if (location)
        event["location"] = location;
}

// One row of a key table: the virtual key it matches, the DOM key value, the DOM code, and a
// protocol location, 0 for a standard key.
struct KeyName {
    unsigned virtualKey;
    const char* key;  // null: the character the layout gives
    const char* code;
    int location;
};

// Keys whose DOM code the virtual key alone says.
constexpr KeyName kKeyNames[] = {
    {VK_BACK, "Backspace", "Backspace", 0},
    {VK_TAB, "Tab", "Tab", 0},
    {VK_RETURN, "Enter", "Enter", 0},
    {VK_SHIFT, "Shift", "ShiftLeft", kLocationLeft},
    {VK_CONTROL, "Control", "ControlLeft", kLocationLeft},
    {VK_MENU, "Alt", "AltLeft", kLocationLeft},
    {VK_PAUSE, "Pause", "Pause", 0},
    {VK_CAPITAL, "CapsLock", "CapsLock", 0},
    {VK_ESCAPE, "Escape", "Escape", 0},
    {VK_SPACE, " ", "Space", 0},
    {VK_PRIOR, "PageUp", "PageUp", 0},
    {VK_NEXT, "PageDown", "PageDown", 0},
    {VK_END, "End", "End", 0},
    {VK_HOME, "Home", "Home", 0},
    {VK_LEFT, "ArrowLeft", "ArrowLeft", 0},
    {VK_UP, "ArrowUp", "ArrowUp", 0},
    {VK_RIGHT, "ArrowRight", "ArrowRight", 0},
    {VK_DOWN, "ArrowDown", "ArrowDown", 0},
    {VK_INSERT, "Insert", "Insert", 0},
    {VK_DELETE, "Delete", "Delete", 0},
    {VK_LWIN, "Meta", "MetaLeft", kLocationLeft},
    {VK_RWIN, "Meta", "MetaRight", kLocationRight},
    {VK_NUMLOCK, "NumLock", "NumLock", kLocationNumpad},
    {VK_MULTIPLY, "*", "NumpadMultiply", kLocationNumpad},
    {VK_ADD, "+", "NumpadAdd", kLocationNumpad},
    {VK_SEPARATOR, ",", "NumpadComma", kLocationNumpad},
    {VK_SUBTRACT, "-", "NumpadSubtract", kLocationNumpad},
    {VK_DECIMAL, ".", "NumpadDecimal", kLocationNumpad},
    {VK_DIVIDE, "/", "NumpadDivide", kLocationNumpad},
    {VK_OEM_1, nullptr, "Semicolon", 0},
    {VK_OEM_PLUS, nullptr, "Equal", 0},
    {VK_OEM_COMMA, nullptr, "Comma", 0},
    {VK_OEM_MINUS, nullptr, "Minus", 0},
    {VK_OEM_PERIOD, nullptr, "Period", 0},
    {VK_OEM_2, nullptr, "Slash", 0},
    {VK_OEM_3, nullptr, "Backquote", 0},
    {VK_OEM_4, nullptr, "BracketLeft", 0},
    {VK_OEM_5, nullptr, "Backslash", 0},
    {VK_OEM_6, nullptr, "BracketRight", 0},
    {VK_OEM_7, nullptr, "Quote", 0},
    {VK_OEM_102, nullptr, "IntlBackslash", 0},
};

// The extended flag tells the right-hand Control and Alt, and the number pad's Enter, apart.
constexpr KeyName kExtendedKeyNames[] = {
    {VK_CONTROL, "Control", "ControlRight", kLocationRight},
    {VK_MENU, "Alt", "AltRight", kLocationRight},
    {VK_RETURN, "Enter", "NumpadEnter", kLocationNumpad},
};

// The character the keyboard layout gives the key with the modifiers held now; empty for none.
std::string LayoutCharacter(unsigned virtualKey) {
    // GetKeyboardState fills all 256 entries; when it fails no character is given and the event
    // goes without a key.
    BYTE state[256] = {};
    if (!GetKeyboardState(state)) return {};
    state[VK_CONTROL] = state[VK_MENU] = 0;  // the character, not a control code
    wchar_t text[4] = {};
    // Flag 4: the keyboard's state (a pending dead key) stays as it was.
    const int length = ToUnicode(virtualKey, MapVirtualKeyW(virtualKey, MAPVK_VK_TO_VSC), state, text, 4, 4);
    // Only a single printable UTF-16 unit counts: a dead key (a negative length), a surrogate
    // pair, several characters or a control character below space all give an empty string.
    return length == 1 && text[0] >= 0x20 ? engines::Utf16ToUtf8(std::wstring(text, 1)) : std::string();
}

// The extended table is searched first, and only when the extended flag is set, so an extended
// Control gives ControlRight while a plain one falls through to ControlLeft. Rows with a null key
// take the layout's character and leave key unset when there is none. A key in no table and no
// range gets neither key nor code.
void NameKey(unsigned virtualKey, bool extended, Json& event) {
    const auto named = [&](const KeyName& name) {
        const std::string key = name.key ? std::string(name.key) : LayoutCharacter(virtualKey);
        if (!key.empty()) event["key"] = key;
        event["code"] = name.code;
        Locate(name.location, event);
    };
    if (extended)
        for (const KeyName& name : kExtendedKeyNames)
            if (name.virtualKey == virtualKey) return named(name);
    for (const KeyName& name : kKeyNames)
        if (name.virtualKey == virtualKey) return named(name);
    // Eight bytes hold the longest key written, such as "F24", and sixteen the longest code, such
    // as "Numpad9".
    char key[8] = "";
    char code[16] = "";
    if (virtualKey >= 'A' && virtualKey <= 'Z') {
        // The letter is upper case when exactly one of Shift held and Caps Lock on is true, so
        // Shift with Caps Lock gives lower case; the low bit of GetKeyState is the toggle.
        const bool upper = Down(VK_SHIFT) != ((GetKeyState(VK_CAPITAL) & 1) != 0);
        // Letter virtual keys equal the upper-case ASCII codes, so 'C' becomes 'c' by the offset,
        // and the code is always the upper-case form, "KeyC".
        std::snprintf(key, sizeof key, "%c", static_cast<char>(upper ? virtualKey : virtualKey - 'A' + 'a'));
        std::snprintf(code, sizeof code, "Key%c", static_cast<char>(virtualKey));
    } else if (virtualKey >= '0' && virtualKey <= '9') {
        std::snprintf(key, sizeof key, "%c", static_cast<char>(virtualKey));
        std::snprintf(code, sizeof code, "Digit%c", static_cast<char>(virtualKey));
    } else if (virtualKey >= VK_NUMPAD0 && virtualKey <= VK_NUMPAD9) {
        // VK_NUMPAD7 gives key "7" and code "Numpad7".
        std::snprintf(key, sizeof key, "%u", virtualKey - VK_NUMPAD0);
        std::snprintf(code, sizeof code, "Numpad%u", virtualKey - VK_NUMPAD0);
        Locate(kLocationNumpad, event);
    } else if (virtualKey >= VK_F1 && virtualKey <= VK_F24) {
        // VK_F1 + 11 gives "F12", used also as the code.
        std::snprintf(key, sizeof key, "F%u", virtualKey - VK_F1 + 1);
        std::snprintf(code, sizeof code, "%s", key);
    } else {
        // Such a key keeps only the event's virtual-key fields.
        return;
    }
    event["key"] = key;
    event["code"] = code;
}

constexpr int kOutsideThePage = -1;  // a point of no element

}  // namespace

// Bits are combined, so Ctrl+Shift gives 2 | 8 = 10; either Windows key sets Meta.
int KeyboardModifiers() {
    int modifiers = 0;
    if (Down(VK_MENU)) modifiers |= kModifierAlt;
    if (Down(VK_CONTROL)) modifiers |= kModifierControl;
    if (Down(VK_LWIN) || Down(VK_RWIN)) modifiers |= kModifierMeta;
    if (Down(VK_SHIFT)) modifiers |= kModifierShift;
    return modifiers;
}

bool IsPasteKey(unsigned virtualKey) {
    // Meta is masked out, so Win+Ctrl+V still pastes, but the rest must be exactly one modifier:
    // Ctrl+Shift+V or Alt+Shift+Insert does not.
    const int modifiers = KeyboardModifiers() & ~kModifierMeta;
    return (virtualKey == 'V' && modifiers == kModifierControl) ||
           (virtualKey == VK_INSERT && modifiers == kModifierShift);
}

// A press continues the run only when it is the same button's down message, within the
// double-click time of the last press, and within half the system double-click rectangle's width
// and height of it; anything else restarts the count at 1. The time is an unsigned difference, so
// a tick counter wrapping between presses still gives the elapsed milliseconds.
void Clicks::Press(UINT downMessage, POINT point) {
    const DWORD now = GetTickCount();
    const bool again = count > 0 && button == downMessage && now - time <= GetDoubleClickTime() &&
                       std::abs(point.x - at.x) <= GetSystemMetrics(SM_CXDOUBLECLK) / 2 &&
                       std::abs(point.y - at.y) <= GetSystemMetrics(SM_CYDOUBLECLK) / 2;
    // A third left press 300 ms after the second and 1 pixel away, with a 500 ms double-click
    // time, makes count 3.
    count = again ? count + 1 : 1;
    button = downMessage;
    time = now;
    at = point;
}

// Releases do not call Press, so a release's clickCount is the count of the latest press,
// whichever button it was.
std::optional<Json> MouseEvent(UINT message, int x, int y, unsigned flags, Clicks& clicks) {
    const char* type = nullptr;
    const char* button = "none";
    // A double-click message is a press like any other: the count says which it is.
    const auto press = [&](UINT downMessage, const char* name) {
        type = "mousePressed";
        button = name;
        clicks.Press(downMessage, POINT{x, y});
    };
    switch (message) {
        // A move names the button it drags with: the browser starts a drag only then.
        case WM_MOUSEMOVE:
            type = "mouseMoved";
            button = flags & kMouseLeft     ? "left"
                     : flags & kMouseRight  ? "right"
                     : flags & kMouseMiddle ? "middle"
                                            : "none";
            break;
        // The pointer left the window: a move to a point outside the page, where the browser
        // tells the page the pointer left its elements.
        case WM_MOUSELEAVE:
            type = "mouseMoved";
            x = y = kOutsideThePage;
            break;
        case WM_LBUTTONDOWN:
        // The double-click message is counted as the down message, so the two compare equal in
        // Clicks and keep one run going.
        case WM_LBUTTONDBLCLK: press(WM_LBUTTONDOWN, "left"); break;
        case WM_LBUTTONUP: type = "mouseReleased", button = "left"; break;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK: press(WM_RBUTTONDOWN, "right"); break;
        case WM_RBUTTONUP: type = "mouseReleased", button = "right"; break;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK: press(WM_MBUTTONDOWN, "middle"); break;
        case WM_MBUTTONUP: type = "mouseReleased", button = "middle"; break;
        default: return std::nullopt;
    }
    Json event = {{"type", type},
                  {"x", x},
                  {"y", y},
                  {"button", button},
                  {"buttons", PressedButtons(flags)},
                  {"modifiers", MouseModifiers(flags)}};
    // Moves carry no clickCount; presses and releases carry the running count.
    if (std::strcmp(type, "mouseMoved") != 0) event["clickCount"] = clicks.count;
    return event;
}

// A notch of the wheel (120) scrolls by the same 120 pixels; up is negative in the page.
Json WheelEvent(int x, int y, int delta, unsigned flags) {
    return {{"type", "mouseWheel"}, {"x", x},           {"y", y},
            {"deltaX", 0},          {"deltaY", -delta}, {"modifiers", MouseModifiers(flags)}};
}

Json KeyEvent(bool down, unsigned virtualKey, unsigned flags, bool systemKey) {
    // rawKeyDown rather than keyDown gives a key-down that makes no text; the Windows and native
    // codes are both the virtual key.
    Json event = {{"type", down ? "rawKeyDown" : "keyUp"},   {"windowsVirtualKeyCode", virtualKey},
                  {"nativeVirtualKeyCode", virtualKey},      {"modifiers", KeyboardModifiers()},
                  {"autoRepeat", (flags & kKeyRepeat) != 0}, {"isSystemKey", systemKey}};
    NameKey(virtualKey, (flags & kKeyExtended) != 0, event);
    return event;
}

Json CharEvent(const std::wstring& text, unsigned flags, bool systemKey) {
    // The same UTF-8 string, converted from the engine's UTF-16, goes in both text and
    // unmodifiedText.
    const std::string utf8 = engines::Utf16ToUtf8(text);
    return {{"type", "char"},
            {"text", utf8},
            {"unmodifiedText", utf8},
            {"modifiers", KeyboardModifiers()},
            {"autoRepeat", (flags & kKeyRepeat) != 0},
            {"isSystemKey", systemKey}};
}

}  // namespace browser

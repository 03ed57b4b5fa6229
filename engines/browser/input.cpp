#include "engines/browser/input.h"

#include <cstdio>

#include "engines/common/utf.h"

namespace browser {
namespace {

// The engine's flags: mouse flags have the MK_ bits' values; key flags the repeat bit.
constexpr unsigned kMouseLeft = MK_LBUTTON;
constexpr unsigned kMouseRight = MK_RBUTTON;
constexpr unsigned kMouseShift = MK_SHIFT;
constexpr unsigned kMouseControl = MK_CONTROL;
constexpr unsigned kMouseMiddle = MK_MBUTTON;
constexpr unsigned kKeyRepeat = 0x4000;

// The protocol's pressed-buttons bits.
constexpr int kButtonsLeft = 1;
constexpr int kButtonsRight = 2;
constexpr int kButtonsMiddle = 4;

bool Down(int key) { return (GetKeyState(key) & 0x8000) != 0; }

int MouseModifiers(unsigned flags) {
    int modifiers = 0;
    if (flags & kMouseControl) modifiers |= kModifierControl;
    if (flags & kMouseShift) modifiers |= kModifierShift;
    if (Down(VK_MENU)) modifiers |= kModifierAlt;
    return modifiers;
}

int PressedButtons(unsigned flags) {
    int buttons = 0;
    if (flags & kMouseLeft) buttons |= kButtonsLeft;
    if (flags & kMouseRight) buttons |= kButtonsRight;
    if (flags & kMouseMiddle) buttons |= kButtonsMiddle;
    return buttons;
}

struct KeyName {
    unsigned virtualKey;
    const char* key;
    const char* code;
};

constexpr KeyName kKeyNames[] = {
    {VK_BACK, "Backspace", "Backspace"},
    {VK_TAB, "Tab", "Tab"},
    {VK_RETURN, "Enter", "Enter"},
    {VK_SHIFT, "Shift", "ShiftLeft"},
    {VK_CONTROL, "Control", "ControlLeft"},
    {VK_MENU, "Alt", "AltLeft"},
    {VK_PAUSE, "Pause", "Pause"},
    {VK_CAPITAL, "CapsLock", "CapsLock"},
    {VK_ESCAPE, "Escape", "Escape"},
    {VK_SPACE, " ", "Space"},
    {VK_PRIOR, "PageUp", "PageUp"},
    {VK_NEXT, "PageDown", "PageDown"},
    {VK_END, "End", "End"},
    {VK_HOME, "Home", "Home"},
    {VK_LEFT, "ArrowLeft", "ArrowLeft"},
    {VK_UP, "ArrowUp", "ArrowUp"},
    {VK_RIGHT, "ArrowRight", "ArrowRight"},
    {VK_DOWN, "ArrowDown", "ArrowDown"},
    {VK_INSERT, "Insert", "Insert"},
    {VK_DELETE, "Delete", "Delete"},
    {VK_LWIN, "Meta", "MetaLeft"},
    {VK_RWIN, "Meta", "MetaRight"},
};

void NameKey(unsigned virtualKey, Json& event) {
    for (const KeyName& name : kKeyNames)
        if (name.virtualKey == virtualKey) {
            event["key"] = name.key;
            event["code"] = name.code;
            return;
        }
    char key[8] = "";
    char code[8] = "";
    if (virtualKey >= 'A' && virtualKey <= 'Z') {
        const bool upper = Down(VK_SHIFT) != ((GetKeyState(VK_CAPITAL) & 1) != 0);
        std::snprintf(key, sizeof key, "%c", static_cast<char>(upper ? virtualKey : virtualKey - 'A' + 'a'));
        std::snprintf(code, sizeof code, "Key%c", static_cast<char>(virtualKey));
    } else if (virtualKey >= '0' && virtualKey <= '9') {
        std::snprintf(key, sizeof key, "%c", static_cast<char>(virtualKey));
        std::snprintf(code, sizeof code, "Digit%c", static_cast<char>(virtualKey));
    } else if (virtualKey >= VK_F1 && virtualKey <= VK_F24) {
        std::snprintf(key, sizeof key, "F%u", virtualKey - VK_F1 + 1);
        std::snprintf(code, sizeof code, "%s", key);
    } else {
        return;
    }
    event["key"] = key;
    event["code"] = code;
}

}  // namespace

int KeyboardModifiers() {
    int modifiers = 0;
    if (Down(VK_MENU)) modifiers |= kModifierAlt;
    if (Down(VK_CONTROL)) modifiers |= kModifierControl;
    if (Down(VK_LWIN) || Down(VK_RWIN)) modifiers |= kModifierMeta;
    if (Down(VK_SHIFT)) modifiers |= kModifierShift;
    return modifiers;
}

bool IsPasteKey(unsigned virtualKey) {
    const int modifiers = KeyboardModifiers() & ~kModifierMeta;
    return (virtualKey == 'V' && modifiers == kModifierControl) ||
           (virtualKey == VK_INSERT && modifiers == kModifierShift);
}

std::optional<Json> MouseEvent(UINT message, int x, int y, unsigned flags, int& clickCount) {
    const char* type = nullptr;
    const char* button = "none";
    switch (message) {
        // A move names the button it drags with: the browser starts a drag only then.
        case WM_MOUSEMOVE:
            type = "mouseMoved";
            button = flags & kMouseLeft     ? "left"
                     : flags & kMouseRight  ? "right"
                     : flags & kMouseMiddle ? "middle"
                                            : "none";
            break;
        case WM_LBUTTONDOWN: type = "mousePressed", button = "left", clickCount = 1; break;
        case WM_LBUTTONDBLCLK: type = "mousePressed", button = "left", clickCount = 2; break;
        case WM_LBUTTONUP: type = "mouseReleased", button = "left"; break;
        case WM_RBUTTONDOWN: type = "mousePressed", button = "right", clickCount = 1; break;
        case WM_RBUTTONDBLCLK: type = "mousePressed", button = "right", clickCount = 2; break;
        case WM_RBUTTONUP: type = "mouseReleased", button = "right"; break;
        case WM_MBUTTONDOWN: type = "mousePressed", button = "middle", clickCount = 1; break;
        case WM_MBUTTONDBLCLK: type = "mousePressed", button = "middle", clickCount = 2; break;
        case WM_MBUTTONUP: type = "mouseReleased", button = "middle"; break;
        default: return std::nullopt;
    }
    Json event = {{"type", type},
                  {"x", x},
                  {"y", y},
                  {"button", button},
                  {"buttons", PressedButtons(flags)},
                  {"modifiers", MouseModifiers(flags)}};
    if (message != WM_MOUSEMOVE) event["clickCount"] = clickCount;
    return event;
}

// A notch of the wheel (120) scrolls by the same 120 pixels; up is negative in the page.
Json WheelEvent(int x, int y, int delta, unsigned flags) {
    return {{"type", "mouseWheel"}, {"x", x},           {"y", y},
            {"deltaX", 0},          {"deltaY", -delta}, {"modifiers", MouseModifiers(flags)}};
}

Json KeyEvent(bool down, unsigned virtualKey, unsigned flags, bool systemKey) {
    Json event = {{"type", down ? "rawKeyDown" : "keyUp"},   {"windowsVirtualKeyCode", virtualKey},
                  {"nativeVirtualKeyCode", virtualKey},      {"modifiers", KeyboardModifiers()},
                  {"autoRepeat", (flags & kKeyRepeat) != 0}, {"isSystemKey", systemKey}};
    NameKey(virtualKey, event);
    return event;
}

Json CharEvent(const std::wstring& text, unsigned flags, bool systemKey) {
    const std::string utf8 = engines::Utf16ToUtf8(text);
    return {{"type", "char"},
            {"text", utf8},
            {"unmodifiedText", utf8},
            {"modifiers", KeyboardModifiers()},
            {"autoRepeat", (flags & kKeyRepeat) != 0},
            {"isSystemKey", systemKey}};
}

}  // namespace browser

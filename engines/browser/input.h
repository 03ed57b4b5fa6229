// The engine's input calls as the DevTools protocol's input commands.
#pragma once

#include <windows.h>

#include <optional>

#include "engines/browser/json.h"

namespace browser {

// The protocol's modifier bits.
constexpr int kModifierAlt = 1;
constexpr int kModifierControl = 2;
constexpr int kModifierMeta = 4;
constexpr int kModifierShift = 8;

// The keyboard's modifiers as the thread's key state has them now.
int KeyboardModifiers();
// Whether the key, with the modifiers held now, asks to paste (Ctrl+V, Shift+Insert).
bool IsPasteKey(unsigned virtualKey);

// The presses of one button in a row, each within the system's double-click time and distance
// of the one before: 1, 2, 3 (a triple click selects a paragraph), and on.
struct Clicks {
    int count = 0;
    UINT button = 0;  // the button's down message
    DWORD time = 0;
    POINT at{};

    // Counts a press of `button` at a point of the view now.
    void Press(UINT downMessage, POINT point);
};

// Input.dispatchMouseEvent's parameters for a mouse message at (x, y) with the engine's mouse
// flags; nothing for a message that is not a mouse message. `clicks` counts presses, and carries
// the count of the last press to its release.
std::optional<Json> MouseEvent(UINT message, int x, int y, unsigned flags, Clicks& clicks);
Json WheelEvent(int x, int y, int delta, unsigned flags);

// Input.dispatchKeyEvent's parameters. A key-down carries no text: the character comes once,
// with its own event.
Json KeyEvent(bool down, unsigned virtualKey, unsigned flags, bool systemKey);
Json CharEvent(const std::wstring& text, unsigned flags, bool systemKey);

}  // namespace browser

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

// Input.dispatchMouseEvent's parameters for a mouse message at (x, y) with the engine's mouse
// flags; nothing for a message that is not a mouse message. `clickCount` carries the count of
// the last press to its release.
std::optional<Json> MouseEvent(UINT message, int x, int y, unsigned flags, int& clickCount);
Json WheelEvent(int x, int y, int delta, unsigned flags);

// Input.dispatchKeyEvent's parameters. A key-down carries no text: the character comes once,
// with its own event.
Json KeyEvent(bool down, unsigned virtualKey, unsigned flags, bool systemKey);
Json CharEvent(const std::wstring& text, unsigned flags, bool systemKey);

}  // namespace browser

// Script results the engine keeps for the host: a script value (wkeJsValue) is a handle to one
// of them, read with the engine's own readers (exports.cpp, "Readers").
#pragma once

#include <cstdint>
#include <string>

#include "engine/wke.h"
#include "engines/browser/json.h"

namespace browser {

// What a script gave; the numbers are those the type reader answers.
enum class ScriptKind : int { Undefined = 0, Null = 1, Boolean = 2, Number = 3, String = 4, Object = 5, Thrown = 6 };

struct ScriptValue {
    ScriptKind kind = ScriptKind::Undefined;
    double number = 0;  // a number's value; a boolean's 0 or 1
    std::string text;   // UTF-8: a string as it is, another value as JSON, a throw's message
};

// The value in Runtime.evaluate's result (or exception), as the engine keeps it.
ScriptValue ScriptValueOf(const Json* evaluateResult);

// Keeps a value and answers its handle (never 0), from any view's thread. The newest
// kMaxKeptScriptValues values are kept; an older handle, like 0, reads as undefined.
wkeJsValue KeepScriptValue(ScriptValue value);
// A kept value's kind and number, read while no other thread changes what is kept.
ScriptKind ScriptKindOf(wkeJsValue handle);
double ScriptNumberOf(wkeJsValue handle);
// A kept value's text, valid while the value is kept ("" for one that is not).
const char* ScriptTextOf(wkeJsValue handle);
constexpr std::size_t kMaxKeptScriptValues = 4096;

}  // namespace browser

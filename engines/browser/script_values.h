// Script results the engine keeps for the host: a script value (wkeJsValue) is a handle to one
// of them, read with the engine's own readers (exports.cpp, "Readers").
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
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

// The values the engine keeps for the host, from views of any thread: handles are the engine's,
// not a view's (the readers take no view).
class ScriptValues {
public:
    static constexpr std::size_t kMaxKept = 4096;

    // Keeps a value and answers its handle (never 0). The newest kMaxKept values are kept; an
    // older handle, like 0, reads as undefined.
    wkeJsValue Keep(ScriptValue value);
    // A kept value's kind and number, read while no other thread changes what is kept.
    ScriptKind KindOf(wkeJsValue handle);
    double NumberOf(wkeJsValue handle);
    // A kept value's text, valid while the value is kept ("" for one that is not).
    const char* TextOf(wkeJsValue handle);

private:
    std::mutex lock_;
    std::map<wkeJsValue, ScriptValue> values_;
    std::deque<wkeJsValue> order_;
    wkeJsValue next_ = 1;
};

}  // namespace browser

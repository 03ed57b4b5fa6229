/*
 * Turns the answer to Runtime.evaluate into a ScriptValue and keeps such values behind numeric
 * handles for the host's readers. ScriptValueOf checks for a throw first, then for a number JSON
 * cannot carry, then for the value by its JSON type. ScriptValues::Keep stores each value under
 * the mutex with the next handle and drops the oldest once more than kMaxKept are held. The
 * readers answer undefined, 0 or "" for any handle not kept, so an evicted handle behaves like 0.
 */
#include "engines/browser/script_values.h"

#include <cstdlib>
#include <limits>

namespace browser {
namespace {

// What JSON cannot carry, as the browser writes it: NaN, the infinities and -0 as the numbers they
// are, a BigInt ("123n") as the nearest number; each written as the page's String() writes it.
ScriptValue UnserializableNumber(std::string written) {
    ScriptValue value;
    value.kind = ScriptKind::Number;
    // A BigInt's trailing 'n' is dropped first, so "123n" reads as 123 through strtod and its text
    // is "123".
    if (!written.empty() && written.back() == 'n') written.pop_back();
    if (written == "NaN")
        value.number = std::numeric_limits<double>::quiet_NaN();
    else if (written == "Infinity" || written == "-Infinity")
        value.number =
            written[0] == '-' ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
    else
        value.number = std::strtod(written.c_str(), nullptr);  // whole numbers, "-0" among them
    // String(-0) writes "0", so the text becomes "0" while the number keeps its sign as -0.0.
    value.text = written == "-0" ? "0" : written;
    return value;
}

}  // namespace

ScriptValue ScriptValueOf(const Json* evaluateResult) {
    ScriptValue value;
    if (!evaluateResult) return value;
    // A throw wins over any result: the exception object's description is used first, and the
    // details' text when that is empty.
    if (const Json* thrown = Member(evaluateResult, "exceptionDetails")) {
        value.kind = ScriptKind::Thrown;
        value.text = StringOf(Member(Member(thrown, "exception"), "description"));
        if (value.text.empty()) value.text = StringOf(Member(thrown, "text"));
        return value;
    }
    const Json* result = Member(evaluateResult, "result");
    const std::string type = StringOf(Member(result, "type"));
    const Json* held = Member(result, "value");
    // An unserializable form counts only when no plain value came with it.
    if (const Json* unserializable = Member(result, "unserializableValue"); unserializable && !held)
        return UnserializableNumber(StringOf(unserializable));
    // Undefined, or a result without a value, stays Undefined with number 0 and empty text.
    if (type == "undefined" || !held) return value;
    if (held->is_null()) {
        value.kind = ScriptKind::Null;
    } else if (held->is_boolean()) {
        value.kind = ScriptKind::Boolean;
        value.number = held->get<bool>() ? 1 : 0;
    } else if (held->is_number()) {
        value.kind = ScriptKind::Number;
        value.number = held->get<double>();
    } else if (held->is_string()) {
        value.kind = ScriptKind::String;
        value.text = held->get_ref<const std::string&>();
        // A string returns here so its text is the raw string, not JSON: "a" stays a, not "a" in
        // quotes.
        return value;
    } else {
        value.kind = ScriptKind::Object;
    }
    // Null, booleans, numbers and objects all carry their JSON dump as text.
    value.text = DumpJson(*held);
    return value;
}

wkeJsValue ScriptValues::Keep(ScriptValue value) {
    std::lock_guard<std::mutex> lock(lock_);
    // Handles start at 1 and only rise, so 0 is never handed out and always reads as undefined.
    const wkeJsValue handle = next_++;
    values_.emplace(handle, std::move(value));
    order_.push_back(handle);
    // With kMaxKept at 4096, the 4097th Keep erases the oldest handle, whose readers then answer
    // undefined, 0 and "".
    if (order_.size() > kMaxKept) {
        values_.erase(order_.front());
        order_.pop_front();
    }
    return handle;
}

ScriptKind ScriptValues::KindOf(wkeJsValue handle) {
    std::lock_guard<std::mutex> lock(lock_);
    auto found = values_.find(handle);
    return found == values_.end() ? ScriptKind::Undefined : found->second.kind;
}

double ScriptValues::NumberOf(wkeJsValue handle) {
    std::lock_guard<std::mutex> lock(lock_);
    auto found = values_.find(handle);
    return found == values_.end() ? 0 : found->second.number;
}

// The kept string does not move while it is kept: other values come and go beside it.
const char* ScriptValues::TextOf(wkeJsValue handle) {
    std::lock_guard<std::mutex> lock(lock_);
    auto found = values_.find(handle);
    // A handle that is not kept gets a string literal, which stays valid.
    return found == values_.end() ? "" : found->second.text.c_str();
}

}  // namespace browser

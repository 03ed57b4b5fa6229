#include "engines/browser/script_values.h"

#include <deque>
#include <map>
#include <mutex>

namespace browser {
namespace {

// Views of several threads keep values here. Never destroyed: nothing of it runs at the process's exit.
std::mutex g_lock;
auto& g_values = *new std::map<wkeJsValue, ScriptValue>;
auto& g_order = *new std::deque<wkeJsValue>;
wkeJsValue g_next = 1;

}  // namespace

ScriptValue ScriptValueOf(const Json* evaluateResult) {
    ScriptValue value;
    if (!evaluateResult) return value;
    if (const Json* thrown = Member(evaluateResult, "exceptionDetails")) {
        value.kind = ScriptKind::Thrown;
        value.text = StringOf(Member(Member(thrown, "exception"), "description"));
        if (value.text.empty()) value.text = StringOf(Member(thrown, "text"));
        return value;
    }
    const Json* result = Member(evaluateResult, "result");
    const std::string type = StringOf(Member(result, "type"));
    const Json* held = Member(result, "value");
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
        return value;
    } else {
        value.kind = ScriptKind::Object;
    }
    value.text = DumpJson(*held);
    return value;
}

wkeJsValue KeepScriptValue(ScriptValue value) {
    std::lock_guard<std::mutex> lock(g_lock);
    const wkeJsValue handle = g_next++;
    g_values.emplace(handle, std::move(value));
    g_order.push_back(handle);
    if (g_order.size() > kMaxKeptScriptValues) {
        g_values.erase(g_order.front());
        g_order.pop_front();
    }
    return handle;
}

ScriptKind ScriptKindOf(wkeJsValue handle) {
    std::lock_guard<std::mutex> lock(g_lock);
    auto found = g_values.find(handle);
    return found == g_values.end() ? ScriptKind::Undefined : found->second.kind;
}

double ScriptNumberOf(wkeJsValue handle) {
    std::lock_guard<std::mutex> lock(g_lock);
    auto found = g_values.find(handle);
    return found == g_values.end() ? 0 : found->second.number;
}

// The kept string does not move while it is kept: other values come and go beside it.
const char* ScriptTextOf(wkeJsValue handle) {
    std::lock_guard<std::mutex> lock(g_lock);
    auto found = g_values.find(handle);
    return found == g_values.end() ? "" : found->second.text.c_str();
}

}  // namespace browser

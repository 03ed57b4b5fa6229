#include "engines/standin/state.h"

#include <cstdlib>
#include <cstring>

namespace standin {
namespace {

std::map<std::uintptr_t, std::unique_ptr<View>> g_views;
std::uintptr_t g_nextView = 1;
// QUILLORA_STANDIN_ANSWERS="function=value;function=value" scripts answers for a whole program,
// as tests that run it from outside need.
std::map<std::string, std::string> AnswersFromEnvironment() {
    std::map<std::string, std::string> answers;
    char text[1024];
    const DWORD length = GetEnvironmentVariableA("QUILLORA_STANDIN_ANSWERS", text, sizeof text);
    // GetEnvironmentVariableA answers 0 for a missing or empty variable, and the needed size for
    // one that does not fit. A value of 1024 characters or more is therefore ignored whole rather
    // than cut short.
    if (length == 0 || length >= sizeof text) return answers;
    std::string all(text, length);
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find(';', start);
        if (end == std::string::npos) end = all.size();
        const std::string pair = all.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        // A segment without '=' is skipped, and a later pair overwrites an earlier one:
        // "a=1;b;a=2" leaves only a mapped to "2".
        if (equals != std::string::npos) answers[pair.substr(0, equals)] = pair.substr(equals + 1);
        start = end + 1;
    }
    return answers;
}

std::map<std::string, std::string> g_answers = AnswersFromEnvironment();
std::vector<std::string> g_log;

// With QUILLORA_STANDIN_LOG set, the log also goes to that file, a call a line, for tests that
// watch a whole program from outside.
void AppendToLogFile(const std::string& entry) {
    // The file is opened on the first call only and stays open for the process. If the variable is
    // unset or too long, every later call writes nothing.
    static HANDLE file = [] {
        char path[MAX_PATH];
        const DWORD length = GetEnvironmentVariableA("QUILLORA_STANDIN_LOG", path, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) return INVALID_HANDLE_VALUE;
        return CreateFileA(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    }();
    if (file == INVALID_HANDLE_VALUE) return;
    const std::string line = entry + "\n";
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

}  // namespace

bool g_initialized = false;

View* Find(wkeWebView view) {
    auto found = g_views.find(reinterpret_cast<std::uintptr_t>(view));
    return found == g_views.end() ? nullptr : found->second.get();
}

wkeWebView Create() {
    // Ids start at 1, so no view handle is null. Ids are not reused, as the counter only grows.
    const std::uintptr_t id = g_nextView++;
    auto view = std::make_unique<View>();
    view->image.Resize(0, 0);
    g_views[id] = std::move(view);
    return reinterpret_cast<wkeWebView>(id);
}

void Destroy(wkeWebView view) { g_views.erase(reinterpret_cast<std::uintptr_t>(view)); }

int ViewCount() { return static_cast<int>(g_views.size()); }

const std::string* Answer(const char* function) {
    auto found = g_answers.find(function);
    return found == g_answers.end() ? nullptr : &found->second;
}

// A null value is stored as an empty answer, which Answer still finds and AnswerInt reads as 0.
void SetAnswer(const char* function, const char* value) { g_answers[function] = value ? value : ""; }

void ClearAnswers() { g_answers.clear(); }

// An unscripted or non-numeric answer reads as 0, so it is false.
bool AnswerFlag(const char* function) { return AnswerInt(function, 0) != 0; }

int AnswerInt(const char* function, int otherwise) {
    const std::string* answer = Answer(function);
    return answer ? std::atoi(answer->c_str()) : otherwise;
}

bool g_logging = true;

void SetLogging(bool enabled) { g_logging = enabled; }
bool Logging() { return g_logging; }

void Record(std::string entry) {
    if (!g_logging) return;
    AppendToLogFile(entry);
    g_log.push_back(std::move(entry));
}

const std::vector<std::string>& Log() { return g_log; }

void ClearLog() { g_log.clear(); }

}  // namespace standin

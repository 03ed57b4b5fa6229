#include "engines/browser/script.h"

#include <algorithm>
#include <vector>

#include "engines/browser/routine_values.h"
#include "engines/browser/screencast.h"
#include "engines/browser/script_values.h"
#include "page_scripts.h"

namespace browser {
namespace {

// What the page reports through the binding: its title (the browser's own report of it comes
// late or not at all), the link under the mouse, media starting to load. Script and binding live
// in a world of the engine's own: the page shares their document, not their globals, so it can
// neither call the binding nor change what the script reports.
constexpr const char* kPageEventBinding = "quilloraPageEvent";
constexpr const char* kEngineWorld = "quillora";

wkeConsoleLevel ConsoleLevelOf(const std::string& type) {
    if (type == "debug") return WKE_CONSOLE_DEBUG;
    if (type == "info") return WKE_CONSOLE_INFO;
    if (type == "warning") return WKE_CONSOLE_WARNING;
    if (type == "error" || type == "assert") return WKE_CONSOLE_ERROR;
    return WKE_CONSOLE_LOG;
}

// A console argument as the console shows it: strings as they are, other values by their
// description.
std::string ArgumentText(const Json& argument) {
    const Json* value = Member(&argument, "value");
    if (value && value->is_string()) return value->get_ref<const std::string&>();
    if (const Json* unserializable = Member(&argument, "unserializableValue")) return StringOf(unserializable);
    if (const Json* description = Member(&argument, "description")) return StringOf(description);
    if (value) return DumpJson(*value);
    return StringOf(Member(&argument, "type"));
}

// "function (url:line:column)" per call frame, one to a line; lines count from 1.
std::string StackText(const Json* stackTrace) {
    std::string text;
    const Json* frames = Member(stackTrace, "callFrames");
    if (!frames || !frames->is_array()) return text;
    for (const Json& frame : *frames) {
        std::string name = StringOf(Member(&frame, "functionName"));
        text += (name.empty() ? "(anonymous)" : name) + " (" + StringOf(Member(&frame, "url")) + ":" +
                std::to_string(IntegerOf(Member(&frame, "lineNumber")) + 1) + ":" +
                std::to_string(IntegerOf(Member(&frame, "columnNumber")) + 1) + ")\n";
    }
    return text;
}

const Json* TopFrame(const Json* stackTrace) {
    const Json* frames = Member(stackTrace, "callFrames");
    return frames && frames->is_array() && !frames->empty() ? &(*frames)[0] : nullptr;
}

void* ContextOf(std::int64_t id) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(id)); }

}  // namespace

Script::Script(Page& page) : page_(page) {
    page_.handlers().On("Runtime.executionContextCreated", this, &Script::OnContextCreated);
    page_.handlers().On("Runtime.executionContextDestroyed", this, &Script::OnContextDestroyed);
    page_.handlers().On("Runtime.executionContextsCleared", this, &Script::OnContextsCleared);
    page_.handlers().On("Runtime.bindingCalled", this, &Script::OnBindingCalled);
    page_.handlers().On("Runtime.consoleAPICalled", this, &Script::OnConsoleApiCalled);
    page_.handlers().On("Runtime.exceptionThrown", this, &Script::OnExceptionThrown);
    page_.handlers().On("Page.javascriptDialogOpening", this, &Script::OnDialogOpening);
    page_.handlers().OnSession([this](Session& session, bool page) { SetUp(session, page); });
    OnReport("title", 1, [this](const Json& event, const Page::Source&, std::int64_t) {
        std::wstring title = Wide(&event[1]);
        if (title == lastTitle_) return;
        lastTitle_ = title;
        page_.Fire<PageEvent::TitleChanged>(AsString(title));
    });
    OnReport("mouseOverUrl", 1, [this](const Json& event, const Page::Source&, std::int64_t) {
        std::wstring url = Wide(&event[1]);
        page_.Fire<PageEvent::MouseOverUrlChanged>(AsString(url));
    });
    OnReport("media", 2, [this](const Json& event, const Page::Source&, std::int64_t) {
        std::wstring element = Wide(&event[2]);
        page_.Fire<PageEvent::MediaLoad>(StringOf(&event[1]).c_str(), AsString(element));
    });
}

void Script::Reset() {
    lastTitle_.clear();
    contexts_.clear();
    engineWorlds_.clear();
}

void Script::ForgetEngineWorlds(const std::string& session, std::int64_t context) {
    engineWorlds_.erase(std::remove_if(engineWorlds_.begin(), engineWorlds_.end(),
                                       [&](const EngineWorld& world) {
                                           return world.session->id() == session &&
                                                  (context == 0 || world.context == context);
                                       }),
                        engineWorlds_.end());
}

// The domains whose events become page events, and the script that reports what the protocol
// does not: in the page and in each of its frames drawn in another process.
void Script::SetUp(Session& session, bool page) {
    session.Send("Target.setAutoAttach", FrameAutoAttach());
    session.Send("Page.setLifecycleEventsEnabled", {{"enabled", true}});
    session.Send("Runtime.enable", Json::object());
    session.Send("Network.enable", Json::object());
    // The engine saves no downloads: the download routine hears of them and takes them from there.
    if (page) session.Send("Page.setDownloadBehavior", {{"behavior", "deny"}});
    // A file input opens the system's dialog, owned by the host's window, not the browser's own.
    session.Send("Page.setInterceptFileChooserDialog", {{"enabled", true}});
    session.Send("Runtime.addBinding", {{"name", kPageEventBinding}, {"executionContextName", kEngineWorld}});
    session.Send("Runtime.addBinding", {{"name", kScrolledBinding}, {"executionContextName", kEngineWorld}});
    session.Send("Page.addScriptToEvaluateOnNewDocument",
                 {{"source", scripts::kPageEvents}, {"worldName", kEngineWorld}});
}

std::optional<Json> Script::EvaluateInEngineWorld(Session& frame, const std::string& expression) {
    const auto world =
        frame.Call("Page.createIsolatedWorld", {{"frameId", frame.target()}, {"worldName", kEngineWorld}});
    const Json* context = world ? Member(&*world, "executionContextId") : nullptr;
    if (!context) return std::nullopt;
    const auto result = frame.Call(
        "Runtime.evaluate",
        {{"expression", expression}, {"contextId", *context}, {"returnByValue", true}, {"userGesture", true}});
    const Json* value = Member(Member(result ? &*result : nullptr, "result"), "value");
    return value ? std::optional<Json>(*value) : std::nullopt;
}

wkeJsValue Script::Run(const std::string& script) {
    const auto result =
        page_.Call("Runtime.evaluate", {{"expression", script}, {"returnByValue", true}, {"awaitPromise", true}});
    return result ? page_.browser().scriptValues().Keep(ScriptValueOf(&*result)) : 0;
}

wkeJsValue Script::RunInFrame(wkeWebFrameHandle frame, const std::string& script) {
    page_.Enter(__func__);
    if (frame == kMainFrame) return Run(script);
    const PageFrames::Context* world = page_.frames().MainWorldOf(frame);
    if (!world) return 0;
    const auto result = world->session->Call(
        "Runtime.evaluate",
        {{"expression", script}, {"contextId", world->id}, {"returnByValue", true}, {"awaitPromise", true}});
    return result ? page_.browser().scriptValues().Keep(ScriptValueOf(&*result)) : 0;
}

// The main frame's context of the engine's world: the one its events named, or, before they have
// come, the browser's answer for the world of that name (the same world: it holds the script).
std::int64_t Script::EngineWorldContext() {
    const std::shared_ptr<Session>& session = page_.session();
    if (engineContext_ || !session) return engineContext_;
    const auto made =
        page_.Call("Page.createIsolatedWorld", {{"frameId", session->target()}, {"worldName", kEngineWorld}});
    engineContext_ = made ? IntegerOf(Member(&*made, "executionContextId")) : 0;
    return engineContext_;
}

// A context that is gone (its id may even come back for another process's document) is looked up
// again once.
std::optional<Json> Script::EvaluateInEngineWorld(const std::string& expression) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        const bool known = engineContext_ != 0;
        const std::int64_t context = EngineWorldContext();
        if (!context) return std::nullopt;
        const auto result = page_.Call(
            "Runtime.evaluate",
            {{"expression", expression}, {"contextId", context}, {"returnByValue", true}, {"userGesture", true}});
        if (result) {
            const Json* value = Member(Member(&*result, "result"), "value");
            return value ? std::optional<Json>(*value) : std::nullopt;
        }
        engineContext_ = 0;
        if (!known) return std::nullopt;
    }
    return std::nullopt;
}

void Script::OnReport(const char* kind, std::size_t arguments, Report handler) {
    reports_[kind] = {arguments, std::move(handler)};
}

const wchar_t* Script::Title() {
    const auto value = page_.Evaluate("document.title");
    title_ = engines::Utf8ToUtf16(StringOf(value ? &*value : nullptr));
    return title_.c_str();
}

const char* Script::Source() {
    const auto value = page_.Evaluate("document.documentElement ? document.documentElement.outerHTML : ''");
    source_ = StringOf(value ? &*value : nullptr);
    return source_.c_str();
}

bool Script::UserActivationActive() {
    const auto value = page_.Evaluate("navigator.userActivation.isActive");
    return BoolOf(value ? &*value : nullptr);
}

void Script::SetMediaVolume(float value) {
    page_.state().volume = value >= 1.0f ? 1.0f : value > 0.0f ? value : 0.0f;
    ApplyMediaVolume();
}

void Script::ApplyMediaVolume() {
    for (const EngineWorld& world : engineWorlds_) ApplyMediaVolume(world);
}

void Script::ApplyMediaVolume(const EngineWorld& world) {
    world.session->Send("Runtime.evaluate",
                        {{"expression", "quilloraMedia.setVolume(" + Json(page_.state().volume).dump() + ")"},
                         {"contextId", world.context}});
}

// Script contexts: the page's own world is 0, any other world 1.

void Script::OnContextCreated(const Json& params, const Page::Source& from) {
    const Json* context = Member(&params, "context");
    const Json* data = Member(context, "auxData");
    const std::int64_t id = IntegerOf(Member(context, "id"));
    const Json* isDefault = Member(data, "isDefault");
    const wkeWebFrameHandle frame = page_.FrameHandle(StringOf(Member(data, "frameId")));
    // The engine's own world is not the host's; the main frame's is where the engine runs scripts.
    // Each document's starts at full volume.
    if (StringOf(Member(context, "name")) == kEngineWorld) {
        if (frame == kMainFrame) engineContext_ = id;
        engineWorlds_.push_back({from.session, id});
        if (page_.state().volume != 1.0f) ApplyMediaVolume(engineWorlds_.back());
        return;
    }
    const ScriptContext created{frame, BoolOf(isDefault) ? 0 : 1};
    contexts_[{from.session->id(), id}] = created;
    if (created.world == 0) page_.frames().SetMainWorld(created.frame, {from.session, id});
    page_.Fire<PageEvent::ScriptContextCreated>(created.frame, ContextOf(id), 0, created.world);
}

void Script::OnContextDestroyed(const Json& params, const Page::Source& from) {
    const std::int64_t id = IntegerOf(Member(&params, "executionContextId"));
    ForgetEngineWorlds(from.session->id(), id);
    page_.frames().ForgetMainWorlds(from.session->id(), id);
    const auto released = Take(contexts_, std::make_pair(from.session->id(), id));
    if (!released) return;
    page_.Fire<PageEvent::ScriptContextReleased>(released->frame, ContextOf(id), released->world);
}

// Only the contexts of the session that cleared them: a frame's own process clears only its own.
void Script::OnContextsCleared(const Json&, const Page::Source& from) {
    if (from.page) engineContext_ = 0;
    ReleaseContextsOf(from.session->id());
}

// The browser tells nothing more of a frame whose session ended, its contexts' end included.
void Script::OnFrameSessionEnded(const std::string& session) { ReleaseContextsOf(session); }

void Script::ReleaseContextsOf(const std::string& session) {
    ForgetEngineWorlds(session, 0);
    page_.frames().ForgetMainWorlds(session, 0);
    std::vector<std::pair<std::int64_t, ScriptContext>> released;
    for (auto it = contexts_.begin(); it != contexts_.end();) {
        if (it->first.first != session) {
            ++it;
            continue;
        }
        released.emplace_back(it->first.second, it->second);
        it = contexts_.erase(it);
    }
    const auto alive = page_.alive();
    for (const auto& [id, context] : released) {
        if (!*alive) return;
        page_.Fire<PageEvent::ScriptContextReleased>(context.frame, ContextOf(id), context.world);
    }
}

// What the page's script reports through the binding: [kind, values...].
void Script::OnBindingCalled(const Json& params, const Page::Source& from) {
    if (StringOf(Member(&params, "name")) != kPageEventBinding) return;
    const Json event = ParseJson(StringOf(Member(&params, "payload")));
    if (!event.is_array() || event.empty()) return;
    const auto found = reports_.find(StringOf(&event[0]));
    if (found == reports_.end() || event.size() != found->second.first + 1) return;
    found->second.second(event, from, IntegerOf(Member(&params, "executionContextId")));
}

// Console

void Script::OnConsoleApiCalled(const Json& params) {
    std::string text;
    if (const Json* arguments = Member(&params, "args"); arguments && arguments->is_array())
        for (const Json& argument : *arguments) {
            if (!text.empty()) text += ' ';
            text += ArgumentText(argument);
        }
    const Json* stack = Member(&params, "stackTrace");
    const Json* top = TopFrame(stack);
    std::wstring message = engines::Utf8ToUtf16(text);
    std::wstring source = Wide(Member(top, "url"));
    std::wstring trace = engines::Utf8ToUtf16(StackText(stack));
    const auto line = static_cast<unsigned>(IntegerOf(Member(top, "lineNumber"), -1) + 1);
    page_.Fire<PageEvent::Console>(ConsoleLevelOf(StringOf(Member(&params, "type"))), AsString(message),
                                   AsString(source), line, AsString(trace));
}

// An uncaught exception is an error on the console, as the browser's own console shows it.
void Script::OnExceptionThrown(const Json& params) {
    const Json* details = Member(&params, "exceptionDetails");
    const std::string description = StringOf(Member(Member(details, "exception"), "description"));
    std::wstring message = engines::Utf8ToUtf16(description.empty() ? StringOf(Member(details, "text")) : description);
    std::wstring source = Wide(Member(details, "url"));
    std::wstring trace = engines::Utf8ToUtf16(StackText(Member(details, "stackTrace")));
    const auto line = static_cast<unsigned>(IntegerOf(Member(details, "lineNumber"), -1) + 1);
    page_.Fire<PageEvent::Console>(WKE_CONSOLE_ERROR, AsString(message), AsString(source), line, AsString(trace));
}

// Dialogs: the page waits until it has its answer. Nobody to ask: an alert is dismissed, a
// confirm or a prompt cancelled.
void Script::OnDialogOpening(const Json& params, const Page::Source& from) {
    const std::string type = StringOf(Member(&params, "type"));
    std::wstring message = Wide(Member(&params, "message"));
    std::wstring defaultText = Wide(Member(&params, "defaultPrompt"));
    std::wstring answer = defaultText;
    // The dialog's own session (a frame's in another process answers there); held: the routine
    // may destroy the view.
    const std::shared_ptr<Session> session = from.session;
    bool accept = true;
    if (type == "alert") {
        page_.Fire<PageEvent::AlertBox>(AsString(message));
    } else if (type == "confirm") {
        accept = page_.Fire<PageEvent::ConfirmBox>(AsString(message)).value_or(0) != 0;
    } else if (type == "prompt") {
        accept =
            page_.Fire<PageEvent::PromptBox>(AsString(message), AsString(defaultText), AsString(answer)).value_or(0) !=
            0;
    }
    session->Send("Page.handleJavaScriptDialog", {{"accept", accept}, {"promptText", engines::Utf16ToUtf8(answer)}});
}

}  // namespace browser

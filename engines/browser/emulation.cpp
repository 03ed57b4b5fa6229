#include "engines/browser/emulation.h"

#include <algorithm>
#include <cmath>

#include "engines/browser/address.h"
#include "page_scripts.h"

namespace browser {
namespace {

// The range of a browser's own zoom.
constexpr float kMinZoom = 0.25f;
constexpr float kMaxZoom = 5.0f;
// Touch points of an emulated touch screen when the host names no count.
constexpr int kDefaultTouchPoints = 5;
constexpr int kDragOperationCopy = 1;

std::string SameViewScript(bool on) {
    const char* flag = on ? "true" : "false";
    std::string script = scripts::kSameView;
    for (std::size_t at; (at = script.find("%s")) != std::string::npos;) script.replace(at, 2, flag);
    return script;
}

}  // namespace

Emulation::Emulation(Page& page, Painting& painting) : page_(page), painting_(painting) {
    page_.handlers().OnSession([this](Session& session, bool page) { SetUp(session, page); });
}

// The page's size, zoom included, and the screencast come with the calls a new page gets anyway;
// a frame of another process takes the page's. New windows and drags are the page's alone.
void Emulation::SetUp(Session& session, bool page) {
    if (const Json agent = UserAgentOverride(); !agent.is_null()) session.Send("Emulation.setUserAgentOverride", agent);
    if (touchEnabled_) session.Send("Emulation.setTouchEmulationEnabled", TouchEmulation());
    if (!cspChecked_) session.Send("Page.setBypassCSP", {{"enabled", true}});
    if (hardwareConcurrency_ > 0)
        session.Send("Emulation.setHardwareConcurrencyOverride", {{"hardwareConcurrency", hardwareConcurrency_}});
    if (!page) return;
    if (!newWindowsEnabled_) ApplyNewWindows();
    if (!dragEnabled_) SetDragEnabled(false);
}

void Emulation::SetZoom(float factor) {
    if (!(factor >= kMinZoom && factor <= kMaxZoom)) return;
    page_.state().zoom = factor;
    painting_.ApplyScale();
    painting_.ApplySize();
}

int Emulation::PageCoordinate(int viewPixel) const {
    return static_cast<int>(std::lround(viewPixel / page_.state().DevicePixelsPerCss()));
}

// The page sees a touch screen ('ontouchstart' from its next document on); mouse input stays mouse input.
void Emulation::SetTouchEnabled(bool enabled) {
    touchEnabled_ = enabled;
    page_.SendToEach("Emulation.setTouchEmulationEnabled", TouchEmulation());
}

Json Emulation::TouchEmulation() const {
    Json touch = {{"enabled", touchEnabled_}};
    if (touchEnabled_) touch["maxTouchPoints"] = maxTouchPoints_ > 0 ? maxTouchPoints_ : kDefaultTouchPoints;
    return touch;
}

void Emulation::SetNewWindowsEnabled(bool enabled) {
    if (enabled == newWindowsEnabled_) return;
    newWindowsEnabled_ = enabled;
    ApplyNewWindows();
}

// Documents to come get the script from the browser, the current one at once. A script whose
// identifier comes after the switch changed again goes as soon as it is known.
void Emulation::ApplyNewWindows() {
    if (!newWindowScript_.empty()) {
        page_.Send("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", newWindowScript_}});
        newWindowScript_.clear();
    }
    const unsigned applied = ++newWindowsApplied_;
    if (!newWindowsEnabled_)
        page_.SendThen("Page.addScriptToEvaluateOnNewDocument", {{"source", SameViewScript(true)}},
                       [this, applied](const Json* result) {
                           const std::string identifier = StringOf(Member(result, "identifier"));
                           if (applied == newWindowsApplied_)
                               newWindowScript_ = identifier;
                           else if (!identifier.empty())
                               page_.Send("Page.removeScriptToEvaluateOnNewDocument", {{"identifier", identifier}});
                       });
    page_.Send("Runtime.evaluate", {{"expression", SameViewScript(!newWindowsEnabled_)}});
}

// From the next document on, as the browser applies a policy when the document arrives. The
// switch is waited for (bounded): a navigation sent right after it could still meet the old one.
void Emulation::SetCspChecked(bool checked) {
    cspChecked_ = checked;
    page_.CallOnEach("Page.setBypassCSP", {{"enabled", !checked}});
}

// An intercepted drag goes to the engine, which lets it go: the page sees it start, and nothing
// is dragged or dropped.
void Emulation::SetDragEnabled(bool enabled) {
    dragEnabled_ = enabled;
    page_.Send("Input.setInterceptDrags", {{"enabled", !enabled}});
}

// The browser holds an intercepted drag, and the mouse with it, until it is told that the drag
// ended: at the release the page sees it end where it started.
void Emulation::EndHeldDrag(int x, int y) {
    if (dragEnabled_) return;
    const Json nothing = {{"items", Json::array()}, {"dragOperationsMask", 0}};
    page_.Send("Input.dispatchDragEvent",
               {{"type", "dragCancel"}, {"x", PageCoordinate(x)}, {"y", PageCoordinate(y)}, {"data", nothing}});
}

// The files enter the page at the point, move over it and are dropped there, as a drag from the
// desktop would bring them.
void Emulation::DropFiles(POINT point, const std::vector<std::wstring>& paths) {
    if (!dropEnabled_ || !page_.session() || paths.empty()) return;
    Json files = Json::array();
    for (const std::wstring& path : paths) files.push_back(BrowserPath(path, page_.browser().hostProgram()));
    const Json data = {{"items", Json::array()}, {"files", files}, {"dragOperationsMask", kDragOperationCopy}};
    for (const char* type : {"dragEnter", "dragOver", "drop"})
        page_.Send("Input.dispatchDragEvent",
                   {{"type", type}, {"x", PageCoordinate(point.x)}, {"y", PageCoordinate(point.y)}, {"data", data}});
}

// Names as the page reads them; a value of 0 gives the browser's own back.
void Emulation::SetDeviceParameter(const char* name, int number, float real) {
    const std::string parameter = name ? name : "";
    const int value = std::max(number, 0);
    engines::ViewState& state = page_.state();
    if (parameter == "screen.width") {
        painting_.SetScreenSize(value, painting_.screenHeight());
    } else if (parameter == "screen.height") {
        painting_.SetScreenSize(painting_.screenWidth(), value);
    } else if (parameter == "navigator.hardwareConcurrency") {
        hardwareConcurrency_ = value;
        if (value > 0) page_.SendToEach("Emulation.setHardwareConcurrencyOverride", {{"hardwareConcurrency", value}});
    } else if (parameter == "navigator.maxTouchPoints") {
        maxTouchPoints_ = value;
        if (touchEnabled_) SetTouchEnabled(true);
    } else if (parameter == kWkeDevicePixelRatio && engines::IsPixelRatio(real) && real != state.pixelRatio) {
        state.pixelRatio = real;
        painting_.ApplyScale();
        painting_.ApplySize();
    }
}

void Emulation::SetUserAgent(const std::string& agent) {
    page_.state().userAgent = agent;
    if (const Json override = UserAgentOverride(); !override.is_null())
        page_.SendToEach("Emulation.setUserAgentOverride", override);
}

// The host's agent, else the browser's as a browser in a window tells it; either with the
// browser's client hints.
Json Emulation::UserAgentOverride() const {
    const AgentIdentity identity = page_.browser().agentIdentity();
    const std::string& agent = page_.state().userAgent.empty() ? identity.agent : page_.state().userAgent;
    if (agent.empty()) return nullptr;
    Json parameters = {{"userAgent", agent}};
    if (!identity.metadata.is_null()) parameters["userAgentMetadata"] = identity.metadata;
    return parameters;
}

const char* Emulation::UserAgent() {
    const std::string& agent = page_.state().userAgent;
    if (!agent.empty()) return agent.c_str();
    const auto value = page_.Evaluate("navigator.userAgent");
    browserUserAgent_ = StringOf(value ? &*value : nullptr);
    return browserUserAgent_.c_str();
}

}  // namespace browser

#include "engines/browser/editing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engines/browser/address.h"
#include "engines/browser/clipboard.h"
#include "engines/browser/file_chooser.h"
#include "engines/browser/routine_values.h"
#include "engines/browser/select_list.h"
#include "page_scripts.h"

namespace browser {
namespace {

// A number the page gave, as an int: beyond an int's range (or not a number) converting is undefined.
int ClampedInt(double value) {
    constexpr double kLargest = 1 << 24;  // far beyond any screen
    if (!(value == value)) return 0;
    return static_cast<int>(std::clamp(value, -kLargest, kLargest));
}

// A CSS cursor keyword as the engine's cursor type; what Windows has no cursor for is the arrow.
wkeCursorType CursorTypeOf(const std::string& keyword) {
    static const std::pair<const char*, wkeCursorType> kCursors[] = {
        {"pointer", kWkeCursorHand},
        {"grab", kWkeCursorHand},
        {"grabbing", kWkeCursorHand},
        {"text", kWkeCursorIBeam},
        {"vertical-text", kWkeCursorIBeam},
        {"crosshair", kWkeCursorCross},
        {"cell", kWkeCursorCross},
        {"wait", kWkeCursorWait},
        {"progress", kWkeCursorProgress},
        {"help", kWkeCursorHelp},
        {"move", kWkeCursorSizeAll},
        {"all-scroll", kWkeCursorSizeAll},
        {"not-allowed", kWkeCursorNotAllowed},
        {"no-drop", kWkeCursorNotAllowed},
        {"e-resize", kWkeCursorSizeWestEast},
        {"w-resize", kWkeCursorSizeWestEast},
        {"ew-resize", kWkeCursorSizeWestEast},
        {"col-resize", kWkeCursorSizeWestEast},
        {"n-resize", kWkeCursorSizeNorthSouth},
        {"s-resize", kWkeCursorSizeNorthSouth},
        {"ns-resize", kWkeCursorSizeNorthSouth},
        {"row-resize", kWkeCursorSizeNorthSouth},
        {"ne-resize", kWkeCursorSizeNortheastSouthwest},
        {"sw-resize", kWkeCursorSizeNortheastSouthwest},
        {"nesw-resize", kWkeCursorSizeNortheastSouthwest},
        {"nw-resize", kWkeCursorSizeNorthwestSoutheast},
        {"se-resize", kWkeCursorSizeNorthwestSoutheast},
        {"nwse-resize", kWkeCursorSizeNorthwestSoutheast},
        {"none", kWkeCursorNone},
    };
    for (const auto& [name, type] : kCursors)
        if (keyword == name) return type;
    return kWkeCursorArrow;
}

}  // namespace

Editing::Editing(Page& page, Script& script) : page_(page), script_(script) {
    page_.handlers().On("Page.fileChooserOpened", this, &Editing::OnFileChooserOpened);
    script_.OnReport("cursor", 1, [this](const Json& event, const Page::Source&, std::int64_t) {
        SetPageCursor(CursorTypeOf(StringOf(&event[1])));
    });
    script_.OnReport("copied", 2, [this](const Json& event, const Page::Source&, std::int64_t) {
        if (event[1].is_string()) WriteClipboard(page_.state().host, {Wide(&event[1]), StringOf(&event[2])});
    });

    script_.OnReport("list", 3, [this](const Json& event, const Page::Source& from, std::int64_t context) {
        ChooseFromList(event[1], event[2], event[3], from.session, context);
    });
}

void Editing::SetFocused(bool focused) {
    focused_ = focused;
    ApplyFocus();
}

void Editing::ApplyFocus() { page_.Send("Emulation.setFocusEmulationEnabled", {{"enabled", focused_}}); }

Editing::LentFocus::LentFocus(Editing& editing) : editing_(editing), lent_(!editing.focused_ && !editing.focusLent_) {
    if (!lent_) return;
    editing_.focusLent_ = true;
    editing_.page_.Send("Emulation.setFocusEmulationEnabled", {{"enabled", true}});
}

Editing::LentFocus::~LentFocus() {
    if (!lent_) return;
    editing_.focusLent_ = false;
    editing_.ApplyFocus();
}

void Editing::Command(const char* command) {
    const LentFocus focus(*this);
    page_.Send("Input.dispatchKeyEvent", {{"type", "rawKeyDown"}, {"commands", {command}}});
    page_.Send("Input.dispatchKeyEvent", {{"type", "keyUp"}});
}

// Asked of the page first; where the focus is in a frame of another process, of each such frame's
// session until the one with the focus answers.
std::optional<Json> Editing::RunWhereFocused(const std::string& call) {
    const std::string expression = std::string(scripts::kFocusedDocument) + "(" + call + ")";
    const auto answer = script_.EvaluateInEngineWorld(expression);
    if (const Json* value = Member(answer ? &*answer : nullptr, "value")) return *value;
    if (Member(answer ? &*answer : nullptr, "remote")) {
        for (const std::shared_ptr<Session>& frame : page_.frames().RemoteSessions()) {
            const auto result = script_.EvaluateInEngineWorld(*frame, expression);
            if (const Json* value = Member(result ? &*result : nullptr, "value")) return *value;
        }
    }
    return script_.EvaluateInEngineWorld("(" + call + ")(quilloraClipboard)");
}

void Editing::CollapseSelection() { RunWhereFocused("c => c.collapse()"); }

// The copy answers its text and HTML, or null when nothing was copied.
void Editing::CopyToClipboard(const char* command) {
    const LentFocus focus(*this);
    const auto copied = RunWhereFocused(std::string("c => c.run('") + command + "')");
    if (!copied) return Command(command);  // the browser's own, without the system's clipboard
    if (copied->is_array() && copied->size() == 2 && (*copied)[0].is_string())
        WriteClipboard(page_.state().host, {Wide(&(*copied)[0]), StringOf(&(*copied)[1])});
}

void Editing::FillBrowserClipboard() {
    const ClipboardContent content = ReadClipboard(page_.state().host).value_or(ClipboardContent());
    const Json html = content.html.empty() ? Json(nullptr) : Json(content.html);
    RunWhereFocused("c => c.fill(" + DumpJson(engines::Utf16ToUtf8(content.text)) + ", " + DumpJson(html) + ")");
}

void Editing::Paste() {
    const LentFocus focus(*this);
    FillBrowserClipboard();
    Command("paste");
}

void Editing::SetEditable(bool editable) {
    script_.Run(editable ? "document.designMode='on'" : "document.designMode='off'");
}

wkeRect Editing::CaretRect() {
    wkeRect caret{};
    auto result = page_.Evaluate(scripts::kCaret);
    if (const Json* frame = Member(result ? &*result : nullptr, "frame")) result = CaretInRemoteFrame(*frame);
    const Json* value = result ? &*result : nullptr;
    if (!value || !value->is_array() || value->size() != 4) return caret;
    // The page answers in CSS pixels; the host places the input method in the view's.
    const double scale = page_.state().DevicePixelsPerCss();
    caret.x = ClampedInt(NumberOf(&(*value)[0]) * scale);
    caret.y = ClampedInt(NumberOf(&(*value)[1]) * scale);
    caret.w = ClampedInt(NumberOf(&(*value)[2]) * scale);
    caret.h = ClampedInt(NumberOf(&(*value)[3]) * scale);
    return caret;
}

// The frame of another origin that has the focus measures its caret in its own viewport, which
// the page shows at `place`. (A frame of a third origin inside it is not followed.)
std::optional<Json> Editing::CaretInRemoteFrame(const Json& place) {
    const std::string expression = std::string("document.hasFocus() ?\n") + scripts::kCaret + "\n: null";
    for (const std::shared_ptr<Session>& frame : page_.frames().RemoteSessions()) {
        auto caret = script_.EvaluateInEngineWorld(*frame, expression);
        if (!caret || !caret->is_array() || caret->size() != 4 || !place.is_array() || place.size() != 2) continue;
        (*caret)[0] = NumberOf(&(*caret)[0]) + NumberOf(&place[0]);
        (*caret)[1] = NumberOf(&(*caret)[1]) + NumberOf(&place[1]);
        return caret;
    }
    return std::nullopt;
}

void Editing::ApplyCursor() const {
    static const std::pair<wkeCursorType, LPCWSTR> kSystemCursors[] = {
        {kWkeCursorCross, IDC_CROSS},
        {kWkeCursorHand, IDC_HAND},
        {kWkeCursorIBeam, IDC_IBEAM},
        {kWkeCursorWait, IDC_WAIT},
        {kWkeCursorHelp, IDC_HELP},
        {kWkeCursorSizeWestEast, IDC_SIZEWE},
        {kWkeCursorSizeNorthSouth, IDC_SIZENS},
        {kWkeCursorSizeNortheastSouthwest, IDC_SIZENESW},
        {kWkeCursorSizeNorthwestSoutheast, IDC_SIZENWSE},
        {kWkeCursorSizeAll, IDC_SIZEALL},
        {kWkeCursorNotAllowed, IDC_NO},
        {kWkeCursorProgress, IDC_APPSTARTING},
    };
    if (cursor_ == kWkeCursorNone) return void(SetCursor(nullptr));
    LPCWSTR shape = IDC_ARROW;
    for (const auto& [type, system] : kSystemCursors)
        if (type == cursor_) shape = system;
    SetCursor(LoadCursorW(nullptr, shape));
}

// The page tells its cursor after the move that changed it: with the pointer still over the
// view's window, the cursor changes at once rather than at the next move.
void Editing::SetPageCursor(wkeCursorType cursor) {
    if (cursor == cursor_) return;
    cursor_ = cursor;
    const HWND host = page_.state().host;
    POINT at{};
    if (!host || !GetCursorPos(&at)) return;
    const HWND under = WindowFromPoint(at);
    if (under == host || IsChild(host, under)) ApplyCursor();
}

bool Editing::TakeCharacter(unsigned unit, std::wstring& text) {
    const auto c = static_cast<wchar_t>(unit);
    if (IS_HIGH_SURROGATE(c)) {
        pendingHighSurrogate_ = c;
        return false;
    }
    text.clear();
    if (IS_LOW_SURROGATE(c)) {
        if (!pendingHighSurrogate_) return false;
        text += pendingHighSurrogate_;
    }
    pendingHighSurrogate_ = 0;
    text += c;
    return true;
}

std::wstring Editing::InputAttribute(const Json& backendNodeId, const char* name) {
    const auto described = page_.Call("DOM.describeNode", {{"backendNodeId", backendNodeId}});
    const Json* attributes = described ? Member(Member(&*described, "node"), "attributes") : nullptr;
    if (!attributes || !attributes->is_array()) return {};
    for (std::size_t i = 0; i + 1 < attributes->size(); i += 2)
        if ((*attributes)[i] == name) return Wide(&(*attributes)[i + 1]);
    return {};
}

// The dialog pumps this thread's messages until the user chose: the view may be gone by then.
// A cancelled dialog leaves the input's files as they were.
void Editing::OnFileChooserOpened(const Json& params) {
    const Json input = Member(&params, "backendNodeId") ? *Member(&params, "backendNodeId") : Json();
    const bool multiple = StringOf(Member(&params, "mode")) == "selectMultiple";
    const std::wstring accept = InputAttribute(input, "accept");
    const std::shared_ptr<Session> session = page_.session();
    const auto alive = page_.alive();
    const std::vector<std::wstring> chosen = ChooseFilesToOpen(page_.state().host, multiple, accept);
    if (!*alive || session != page_.session() || chosen.empty()) return;
    Json files = Json::array();
    for (const std::wstring& path : chosen) files.push_back(BrowserPath(path, page_.browser().hostProgram()));
    page_.Send("DOM.setFileInputFiles", {{"files", files}, {"backendNodeId", input}});
}

// The menu pumps this thread's messages until the user chose: the view may be gone by then. The
// choice goes back to the list's frame, in the engine's world there (`context`).
void Editing::ChooseFromList(const Json& items, const Json& selected, const Json& bounds, std::shared_ptr<Session> from,
                             std::int64_t context) {
    if (!items.is_array() || !bounds.is_array() || bounds.size() != 4) return;
    std::vector<ListItem> list;
    for (const Json& item : items)
        if (item.is_array() && item.size() == 4)
            list.push_back({Wide(&item[0]), static_cast<int>(NumberOf(&item[1])), item[2] == true, item[3] == true});
    const float scale = page_.state().DevicePixelsPerCss();
    const auto pixel = [&](std::size_t i) { return static_cast<LONG>(std::lround(NumberOf(&bounds[i]) * scale)); };
    POINT corners[] = {{pixel(0), pixel(1)}, {pixel(2), pixel(3)}};
    const HWND host = page_.state().host;
    MapWindowPoints(host, nullptr, corners, 2);
    const RECT anchor{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    const auto alive = page_.alive();
    const std::shared_ptr<Session> session = page_.session();
    const int chosen = browser::ChooseFromList(host, list, static_cast<int>(NumberOf(&selected)), anchor);
    if (!*alive || session != page_.session()) return;
    // The list's own document answers, in the page or in a frame of its own process.
    from->Send("Runtime.evaluate",
               {{"expression", "quilloraSelect.choose(" + std::to_string(chosen) + ")"}, {"contextId", context}});
}

}  // namespace browser

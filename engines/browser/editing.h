// Editing and input: the focus, the browser's editing commands with the system's clipboard, the
// caret, the cursor the page asks for, characters from the host, the mouse's switch and clicks,
// and the page's own pickers (files, drop-down lists) shown as the system's.
#pragma once

#include <cstdint>
#include <string>

#include "engines/browser/input.h"
#include "engines/browser/page.h"
#include "engines/browser/script.h"

namespace browser {

class Editing {
public:
    Editing(Page& page, Script& script);

    void SetFocused(bool focused);
    // Each page has a headless window of its own, made without the focus: the page has the focus
    // while the host's window has it, and only then.
    void ApplyFocus();

    // An editing command of the browser's on the focused element ("selectAll", "copy", "paste",
    // "undo"...), as a key press carrying it would run it.
    void Command(const char* command);
    // The selection collapses to its end, where it is: in a field, or in the document the focus is
    // in.
    void CollapseSelection();
    // "copy" or "cut" as the page's own keys would do it, in the document the focus is in; what
    // the page copied goes to the system's clipboard as well, as text and HTML.
    void CopyToClipboard(const char* command);
    // The browser's clipboard takes the system's text and HTML, so that the page's next paste
    // pastes what the user copied anywhere.
    void FillBrowserClipboard();
    void Paste();
    void SetEditable(bool editable);

    // The focused editable element's caret in view coordinates; waits (bounded) for the page.
    wkeRect CaretRect();
    // The cursor the page asks for where the pointer is, and setting it (WM_SETCURSOR).
    wkeCursorType PageCursor() const { return cursor_; }
    void ApplyCursor() const;
    // A UTF-16 character from the host; a surrogate pair's halves arrive one at a time.
    bool TakeCharacter(unsigned unit, std::wstring& text);
    void SetMouseEnabled(bool enabled) { mouseEnabled_ = enabled; }
    bool MouseEnabled() const { return mouseEnabled_; }
    Clicks clicks;

private:
    // Runs `call`, a script function of the engine's clipboard object, in the document the focus
    // is in (the main frame's, one of its origin's frames, or a frame in another process): its
    // value, or none without an answer.
    std::optional<Json> RunWhereFocused(const std::string& call);
    // The caret in the page's CSS pixels, measured by the frame of another origin that has the
    // focus; none without one.
    std::optional<Json> CaretInRemoteFrame(const Json& place);
    void SetPageCursor(wkeCursorType cursor);
    void OnFileChooserOpened(const Json& params);
    // One attribute of the element the browser knows by `backendNodeId`; empty when it has none.
    std::wstring InputAttribute(const Json& backendNodeId, const char* name);
    // A drop-down list of the page opened: the system's menu offers its items.
    void ChooseFromList(const Json& items, const Json& selected, const Json& bounds, std::shared_ptr<Session> from,
                        std::int64_t context);

    // The browser edits and copies only in a focused page, while a host's own Copy, Cut and Paste
    // (a menu item, a button) are picked with the focus elsewhere: the page has the focus for the
    // command's time.
    class LentFocus {
    public:
        explicit LentFocus(Editing& editing);
        ~LentFocus();
        LentFocus(const LentFocus&) = delete;
        LentFocus& operator=(const LentFocus&) = delete;

    private:
        Editing& editing_;
        bool lent_;  // by this one, the outermost of those alive
    };

    Page& page_;
    Script& script_;
    bool focused_ = false;
    bool focusLent_ = false;
    bool mouseEnabled_ = true;
    wkeCursorType cursor_ = kWkeCursorArrow;
    wchar_t pendingHighSurrogate_ = 0;
};

}  // namespace browser

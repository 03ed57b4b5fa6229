// A view of the browser engine: a page of the browser, its state as the host set it, and the
// image its frames are decoded into. Lives on the thread that created it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "engine/wke.h"
#include "engines/browser/browser.h"
#include "engines/browser/channel.h"
#include "engines/common/view_state.h"

namespace browser {

class View : public engines::ViewState {
public:
    // Null when the thread's channel cannot be made.
    static std::unique_ptr<View> Create(wkeWebView handle);
    ~View();

    void Navigate(std::string address);
    void Resize(int width, int height);
    void SetTransparent(bool transparent);
    void SetFocused(bool focused);
    // Sends an input command to the page; false while there is no page.
    bool SendInput(const char* method, Json params);
    bool HasPage() const { return !session_.empty(); }
    // The focused editable element's caret in view coordinates; waits (bounded) for the page.
    wkeRect CaretRect();
    // The page's title, valid until the next call; waits (bounded) for the page.
    const wchar_t* Title();
    // A UTF-16 character from the host; a surrogate pair's halves arrive one at a time.
    bool TakeCharacter(unsigned unit, std::wstring& text);

    int clickCount = 0;

private:
    explicit View(wkeWebView handle) : handle_(handle) {}

    void Attach();
    void OnAttached(const std::string& target, const std::string& session, unsigned generation);
    void OnLost();
    void OnPageGone();
    void ShowFrame(unsigned frameNumber, const Frame& frame);
    void Send(const char* method, Json params);
    void ApplySize();
    void ApplyBackground();
    void ApplyFocus();
    // Evaluates an expression in the page and waits (bounded) for its value; null without one.
    std::optional<Json> Evaluate(const char* expression);

    wkeWebView handle_;
    std::shared_ptr<Channel> channel_;
    std::shared_ptr<ViewLink> link_;
    std::string address_ = "about:blank";
    bool focused_ = false;
    bool attaching_ = false;
    std::string target_;
    std::string session_;
    unsigned generation_ = 0;  // one more at each loss of the page
    wchar_t pendingHighSurrogate_ = 0;
    std::wstring title_;
};

}  // namespace browser

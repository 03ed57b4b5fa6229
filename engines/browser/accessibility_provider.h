// The page to UI Automation: a fragment root for the view's window, hosted by the window's own
// provider, and an element for each node of the page's accessibility tree. A client's calls come
// on threads of UI Automation's own, not the view's: every element reads the tree the view last
// gave (`AccessibleView`, shared and locked), and an element whose node is gone, or whose view is,
// answers that it is not available.
#pragma once

#include <windows.h>
#include <uiautomationcore.h>

#include <functional>
#include <memory>
#include <mutex>

#include "engines/browser/accessibility_tree.h"

namespace browser {

// UI Automation's answer for an element whose node or page is gone.
constexpr HRESULT kElementNotAvailable = static_cast<HRESULT>(0x80040201);

// What every element of a view reads; any thread.
class AccessibleView {
public:
    explicit AccessibleView(HWND window) : window_(window) {}

    HWND window() const { return window_; }
    // The tree a client is given from now on, drawn at `devicePixelsPerCss`; null for none (no
    // page yet).
    void SetTree(std::shared_ptr<const AccessibilityTree> tree, double devicePixelsPerCss = 1);
    std::shared_ptr<const AccessibilityTree> Tree() const;
    double Scale() const;
    // The view went: no element answers any more.
    void Disconnect();
    bool Connected() const;

private:
    const HWND window_;
    mutable std::mutex lock_;
    std::shared_ptr<const AccessibilityTree> tree_;
    double scale_ = 1;
    bool connected_ = true;
};

// The view's fragment root, as WM_GETOBJECT gives it to UI Automation (as COM's makers do: one
// reference, the caller's, for example through ComPtr::out).
void MakeRootProvider(const std::shared_ptr<AccessibleView>& view, IRawElementProviderSimple** root);

// The view's window answers UI Automation's WM_GETOBJECT with the view's root, below whatever
// procedure the host puts on it later (a subclass of its own, so that either may go first), after
// `beforeAnswer` (on the window's thread) has brought the tree up to date. The window's thread
// makes and ends it; when it ends, the view's elements answer no more.
class AccessibleWindow {
public:
    AccessibleWindow(std::shared_ptr<AccessibleView> view, std::function<void()> beforeAnswer);
    ~AccessibleWindow();
    AccessibleWindow(const AccessibleWindow&) = delete;
    AccessibleWindow& operator=(const AccessibleWindow&) = delete;

private:
    static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                      DWORD_PTR self);

    const std::shared_ptr<AccessibleView> view_;
    const std::function<void()> beforeAnswer_;
    IRawElementProviderSimple* root_ = nullptr;  // made at the first request, released at the end
    bool subclassed_ = false;
};

}  // namespace browser

/*
 * Keeps the view's accessibility tree in step with the page: SetWindow replaces the view and its
 * window hook, and Refresh, run before each root request, fetches the tree and boxes again only
 * when marked stale.
 */
#include "engines/browser/accessibility.h"

#include <utility>

namespace browser {

void Accessibility::SetWindow(HWND window) {
    page_.Enter(__func__);
    if (view_ && view_->window() == window) return;
    window_.reset();
    view_.reset();
    stale_ = true;
    if (!window) return;
    view_ = std::make_shared<AccessibleView>(window);
    window_ = std::make_unique<AccessibleWindow>(view_, [this] { Refresh(); });
}

void Accessibility::Refresh() {
    page_.Enter(__func__);
    // Cleared before fetching, so a failed fetch leaves no tree until the page changes again.
    if (!std::exchange(stale_, false)) return;
    const std::optional<Json> answer = page_.Call("Accessibility.getFullAXTree", Json::object());
    if (!answer) return view_->SetTree(nullptr);
    auto tree = std::make_shared<AccessibilityTree>(AccessibilityTree::FromFullTree(&*answer));
    if (const auto snapshot = page_.Call("DOMSnapshot.captureSnapshot", {{"computedStyles", Json::array()}}))
        tree->SetBoxes(&*snapshot);
    view_->SetTree(std::move(tree), page_.state().DevicePixelsPerCss());
}

}  // namespace browser

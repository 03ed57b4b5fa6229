/*
 * Serves the page to UI Automation through a window subclass and COM element objects.
 * AccessibleWindow hooks the view's window, and on each root WM_GETOBJECT it runs its refresh
 * callback and hands out one root Element, made on the first request. Each Element holds only the
 * shared AccessibleView and a browser node id, and every call looks the id up again in the view's
 * current tree. Elements therefore outlive tree swaps and report not available once their node or
 * the view is gone. The UI Automation core library is loaded at run time and its functions are
 * looked up by name.
 */
#include "engines/browser/accessibility_provider.h"

#include <commctrl.h>
#include <oleauto.h>
#include <uiautomationclient.h>

#include <atomic>
#include <cmath>
#include <string>
#include <utility>

namespace browser {
namespace {

// UI Automation's values, as its documentation numbers them (Debian's headers lack these).
constexpr int kAppendRuntimeId = 3;
// Values of UI Automation's LiveSetting property; GetPropertyValue maps a node's live text onto
// them, and anything but polite or assertive gives off.
constexpr int kLiveOff = 0, kLivePolite = 1, kLiveAssertive = 2;
// Heading levels are consecutive from this base, so level 3 gives 80053 and a missing level gives
// the base itself.
constexpr int kHeadingLevelNone = 80050;  // HeadingLevel1 is one more, and so on to 9
constexpr LONG kRootObjectId = -25;       // WM_GETOBJECT's object id for UI Automation

// UI Automation's core, loaded when a client first asks (it has no import library here) and kept.
HMODULE UiaCore() {
    // A function-local static, so the library is loaded at most once and never freed; a failed
    // load stays null, and every lookup then yields null.
    static const HMODULE core = LoadLibraryW(L"uiautomationcore.dll");
    return core;
}

template <typename F>
F UiaFunction(const char* name) {
    // Casting through void* turns the FARPROC into the requested function pointer type; the result
    // is null when the library or the name is missing.
    return UiaCore() ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(UiaCore(), name))) : nullptr;
}

HRESULT HostProviderOf(HWND window, IRawElementProviderSimple** host) {
    using HostProviderFromHwnd = HRESULT(WINAPI*)(HWND, IRawElementProviderSimple**);
    static const auto hostProviderFromHwnd = UiaFunction<HostProviderFromHwnd>("UiaHostProviderFromHwnd");
    return hostProviderFromHwnd ? hostProviderFromHwnd(window, host) : E_NOTIMPL;
}

void SetText(VARIANT* result, const std::wstring& text) {
    // Empty text, or a failed allocation, leaves the VARIANT as VT_EMPTY from the VariantInit in
    // GetPropertyValue.
    if (text.empty()) return;
    result->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (result->bstrVal) result->vt = VT_BSTR;
}

void SetBool(VARIANT* result, bool value) {
    result->vt = VT_BOOL;
    result->boolVal = value ? VARIANT_TRUE : VARIANT_FALSE;
}

void SetInt(VARIANT* result, int value) {
    result->vt = VT_I4;
    result->lVal = value;
}

// The window's client area, in the screen's pixels.
RECT ClientOnScreen(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    // A RECT is two POINTs in a row, so mapping two points converts both corners from client to
    // screen coordinates.
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    return client;
}

// A node's box on the screen: its CSS box at the view's scale, from the window's client area;
// empty for a node without a box. The root's is the window's client area.
RECT BoxOnScreen(const AccessibleView& view, const AccessibleNode* node) {
    const RECT client = ClientOnScreen(view.window());
    if (!node) return client;
    // A node the snapshot gave no box gets an all-zero rectangle, which IsOffscreen then reports
    // as off the screen.
    if (!node->hasBox) return RECT{};
    const double scale = view.Scale();
    // Example: client at (100, 50), scale 1.5, node left 10.4, top 20, width 30, height 15 gives
    // 116, 80, 161, 103; each edge is rounded on its own, so the height comes out 23 rather than
    // 22.5.
    return RECT{client.left + static_cast<LONG>(std::lround(node->left * scale)),
                client.top + static_cast<LONG>(std::lround(node->top * scale)),
                client.left + static_cast<LONG>(std::lround((node->left + node->width) * scale)),
                client.top + static_cast<LONG>(std::lround((node->top + node->height) * scale))};
}

// The tree's root (the document, or an empty one while there is no page) stands for the window:
// UI Automation asks the window's own provider for what lies around it. Any other element is a
// node of the tree by the browser's id, there for as long as the node is.
class Element final : public IRawElementProviderSimple,
                      public IRawElementProviderFragment,
                      public IRawElementProviderFragmentRoot {
public:
    // Marks the element standing for the tree's first node, or for an empty document while there
    // is no tree.
    static constexpr int kRoot = -1;
    Element(std::shared_ptr<AccessibleView> view, int id) : view_(std::move(view)), id_(id) {}

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        // Only the root answers as a fragment root; other elements refuse that interface.
        if (iid == IID_IUnknown || iid == IID_IRawElementProviderSimple)
            *object = static_cast<IRawElementProviderSimple*>(this);
        else if (iid == IID_IRawElementProviderFragment)
            *object = static_cast<IRawElementProviderFragment*>(this);
        else if (iid == IID_IRawElementProviderFragmentRoot && id_ == kRoot)
            *object = static_cast<IRawElementProviderFragmentRoot*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // Atomic because UI Automation calls AddRef and Release from its own threads.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        // The destructor is private, so the last Release is the only way an element ends.
        if (left == 0) delete this;
        return left;
    }

    // IRawElementProviderSimple
    HRESULT STDMETHODCALLTYPE get_ProviderOptions(ProviderOptions* options) override {
        if (!options) return E_POINTER;
        // Free-threaded: UI Automation calls from threads of its own.
        *options = ProviderOptions_ServerSideProvider;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPatternProvider(PATTERNID, IUnknown** pattern) override {
        if (!pattern) return E_POINTER;
        *pattern = nullptr;
        // No control patterns: every pattern request succeeds with null, so clients can only read
        // elements.
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetPropertyValue(PROPERTYID property, VARIANT* result) override;
    HRESULT STDMETHODCALLTYPE get_HostRawElementProvider(IRawElementProviderSimple** host) override {
        if (!host) return E_POINTER;
        *host = nullptr;
        // Only the root has a host, the window's own provider; other elements answer S_OK with
        // null.
        if (!view_->Connected()) return kElementNotAvailable;
        return id_ == kRoot ? HostProviderOf(view_->window(), host) : S_OK;
    }

    // IRawElementProviderFragment
    HRESULT STDMETHODCALLTYPE Navigate(NavigateDirection direction, IRawElementProviderFragment** found) override;
    HRESULT STDMETHODCALLTYPE GetRuntimeId(SAFEARRAY** id) override;
    HRESULT STDMETHODCALLTYPE get_BoundingRectangle(UiaRect* rect) override;
    HRESULT STDMETHODCALLTYPE GetEmbeddedFragmentRoots(SAFEARRAY** roots) override {
        if (!roots) return E_POINTER;
        *roots = nullptr;
        return S_OK;
    }
    // Nothing moves focus in the page; the call only reports whether the element still exists.
    HRESULT STDMETHODCALLTYPE SetFocus() override { return Find().available ? S_OK : kElementNotAvailable; }
    HRESULT STDMETHODCALLTYPE get_FragmentRoot(IRawElementProviderFragmentRoot** root) override {
        if (!root) return E_POINTER;
        *root = nullptr;
        if (!view_->Connected()) return kElementNotAvailable;
        *root = new Element(view_, kRoot);
        return S_OK;
    }

    // IRawElementProviderFragmentRoot
    HRESULT STDMETHODCALLTYPE ElementProviderFromPoint(double, double, IRawElementProviderFragment** found) override {
        if (!found) return E_POINTER;
        *found = nullptr;
        return view_->Connected() ? S_OK : kElementNotAvailable;
    }
    HRESULT STDMETHODCALLTYPE GetFocus(IRawElementProviderFragment** focused) override;

private:
    ~Element() = default;

    // The element's node in the tree the view gave last; none for the root without a page.
    struct Found {
        std::shared_ptr<const AccessibilityTree> tree;
        int index = -1;
        bool available = false;
        // Points into the tree this Found holds, so it stays valid while the Found lives even if
        // the view swaps trees.
        const AccessibleNode* node() const { return index >= 0 ? &tree->nodes()[index] : nullptr; }
    };
    Found Find() const {
        Found found;
        if (!view_->Connected()) return found;
        found.tree = view_->Tree();
        const bool any = found.tree && !found.tree->empty();
        // Example: id 42 with the tree mapping 42 to index 3 gives index 3, available; an id
        // absent from the new tree gives -1, not available; the root stays available at -1 without
        // a tree.
        found.index = id_ == kRoot ? (any ? 0 : -1) : (any ? found.tree->IndexOf(id_) : -1);
        found.available = id_ == kRoot || found.index >= 0;
        return found;
    }
    // The element of the node at `index`: the root for the tree's first.
    IRawElementProviderFragment* ElementAt(const AccessibilityTree& tree, int index) const {
        // Index 0 maps to the root id, so navigating back to the first node yields an element that
        // also answers as fragment root.
        return new Element(view_, index == 0 ? kRoot : tree.nodes()[index].id);
    }

    const std::shared_ptr<AccessibleView> view_;
    const int id_;
    std::atomic<ULONG> references_{1};
};

HRESULT Element::GetPropertyValue(PROPERTYID property, VARIANT* result) {
    if (!result) return E_POINTER;
    VariantInit(result);
    const Found found = Find();
    if (!found.available) return kElementNotAvailable;
    const AccessibleNode* node = found.node();
    // With no node (the root without a page) the root still reports the document's control type.
    const ElementKind kind = KindOf(node ? node->role : "RootWebArea");
    switch (property) {
        case UIA_ControlTypePropertyId: SetInt(result, static_cast<int>(kind.type)); break;
        case UIA_LocalizedControlTypePropertyId: SetText(result, kind.localized); break;
        case UIA_IsControlElementPropertyId:
        case UIA_IsContentElementPropertyId: SetBool(result, true); break;
        default:
            // Every other property needs a node, so the root without a page leaves them empty.
            if (!node) break;
            switch (property) {
                case UIA_NamePropertyId: SetText(result, node->name); break;
                case UIA_HelpTextPropertyId:
                case UIA_FullDescriptionPropertyId: SetText(result, node->description); break;
                case UIA_ValueValuePropertyId: SetText(result, node->value); break;
                case UIA_IsKeyboardFocusablePropertyId: SetBool(result, node->focusable); break;
                case UIA_HasKeyboardFocusPropertyId: SetBool(result, node->focused); break;
                case UIA_IsEnabledPropertyId: SetBool(result, node->enabled); break;
                case UIA_IsOffscreenPropertyId: {
                    // Off the screen: laid out nowhere, or nowhere in the window's client area.
                    const RECT box = BoxOnScreen(*view_, found.index == 0 ? nullptr : node);
                    const RECT client = ClientOnScreen(view_->window());
                    RECT shown{};
                    SetBool(result, !IntersectRect(&shown, &box, &client));
                    break;
                }
                case UIA_LiveSettingPropertyId:
                    SetInt(result, node->live == "assertive" ? kLiveAssertive
                                   : node->live == "polite"  ? kLivePolite
                                                             : kLiveOff);
                    break;
                case UIA_HeadingLevelPropertyId:
                    // Example: a heading with level 2 gives 80052; a level on any other role, or
                    // outside 1 to 9, gives 80050.
                    SetInt(result,
                           kHeadingLevelNone +
                               (node->level >= 1 && node->level <= 9 && node->role == "heading" ? node->level : 0));
                    break;
                default: break;
            }
    }
    return S_OK;
}

HRESULT Element::get_BoundingRectangle(UiaRect* rect) {
    if (!rect) return E_POINTER;
    *rect = UiaRect{};
    const Found found = Find();
    if (!found.available) return kElementNotAvailable;
    // Turns the screen RECT into UI Automation's left, top, width and height; a node without a box
    // yields all zeros.
    const RECT box = BoxOnScreen(*view_, found.index == 0 ? nullptr : found.node());
    *rect = UiaRect{static_cast<double>(box.left), static_cast<double>(box.top),
                    static_cast<double>(box.right - box.left), static_cast<double>(box.bottom - box.top)};
    return S_OK;
}

HRESULT Element::Navigate(NavigateDirection direction, IRawElementProviderFragment** found) {
    if (!found) return E_POINTER;
    *found = nullptr;
    const Found here = Find();
    if (!here.available) return kElementNotAvailable;
    const AccessibleNode* node = here.node();
    // The root without a page has nothing to navigate to.
    if (!node) return S_OK;
    const auto& nodes = here.tree->nodes();
    int target = -1;
    switch (direction) {
        case NavigateDirection_Parent: target = node->parent; break;
        case NavigateDirection_FirstChild: target = node->children.empty() ? -1 : node->children.front(); break;
        case NavigateDirection_LastChild: target = node->children.empty() ? -1 : node->children.back(); break;
        case NavigateDirection_NextSibling:
        case NavigateDirection_PreviousSibling: {
            // The first node has no parent index, so it has no siblings here.
            if (node->parent < 0) break;
            const std::vector<int>& siblings = nodes[node->parent].children;
            for (std::size_t i = 0; i < siblings.size(); ++i) {
                // Parent, children and siblings are indices into the same node vector; the first
                // and last child get null on their open side.
                if (siblings[i] != here.index) continue;
                if (direction == NavigateDirection_NextSibling && i + 1 < siblings.size()) target = siblings[i + 1];
                if (direction == NavigateDirection_PreviousSibling && i > 0) target = siblings[i - 1];
                break;
            }
            break;
        }
    }
    // The root's parent is the window's: UI Automation finds it from the host.
    if (target >= 0) *found = ElementAt(*here.tree, target);
    return S_OK;
}

HRESULT Element::GetRuntimeId(SAFEARRAY** id) {
    if (!id) return E_POINTER;
    *id = nullptr;
    if (!Find().available) return kElementNotAvailable;
    // The root's comes from the window.
    if (id_ == kRoot) return S_OK;
    // The first part asks UI Automation to combine this id with the host window's runtime id; the
    // second is the browser's node id.
    const int parts[] = {kAppendRuntimeId, id_};
    SAFEARRAY* array = SafeArrayCreateVector(VT_I4, 0, 2);
    if (!array) return E_OUTOFMEMORY;
    for (LONG i = 0; i < 2; ++i) SafeArrayPutElement(array, &i, const_cast<int*>(&parts[i]));
    *id = array;
    return S_OK;
}

HRESULT Element::GetFocus(IRawElementProviderFragment** focused) {
    if (!focused) return E_POINTER;
    *focused = nullptr;
    const Found here = Find();
    if (!here.available) return kElementNotAvailable;
    if (!here.tree) return S_OK;
    const auto& nodes = here.tree->nodes();
    // Starts at 1, so the first node never comes back as focused; the first focused node in
    // depth-first order wins.
    for (std::size_t i = 1; i < nodes.size(); ++i)
        if (nodes[i].focused) {
            *focused = ElementAt(*here.tree, static_cast<int>(i));
            break;
        }
    return S_OK;
}

}  // namespace

AccessibleWindow::AccessibleWindow(std::shared_ptr<AccessibleView> view, std::function<void()> beforeAnswer)
    : view_(std::move(view)), beforeAnswer_(std::move(beforeAnswer)) {
    // Remembers whether the subclass went on, so the destructor removes only what it installed;
    // this is Procedure's reference data.
    subclassed_ = SetWindowSubclass(view_->window(), Procedure, 0, reinterpret_cast<DWORD_PTR>(this));
}

AccessibleWindow::~AccessibleWindow() {
    // Removed first so that no later WM_GETOBJECT reaches an object being destroyed.
    if (subclassed_) RemoveWindowSubclass(view_->window(), Procedure, 0);
    // Every element still held by a client now finds the view disconnected and answers not
    // available.
    view_->Disconnect();
    if (!root_) return;
    using DisconnectProvider = HRESULT(WINAPI*)(IRawElementProviderSimple*);
    static const auto disconnectProvider = UiaFunction<DisconnectProvider>("UiaDisconnectProvider");
    // Tells UI Automation to let go of the root provider before this object's own reference is
    // released.
    if (disconnectProvider) disconnectProvider(root_);
    root_->Release();
}

LRESULT CALLBACK AccessibleWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                             DWORD_PTR self) {
    // Every message but UI Automation's root request passes down the subclass chain untouched.
    if (message != WM_GETOBJECT || static_cast<LONG>(lParam) != kRootObjectId)
        return DefSubclassProc(window, message, wParam, lParam);
    using ReturnRawElementProvider = LRESULT(WINAPI*)(HWND, WPARAM, LPARAM, IRawElementProviderSimple*);
    static const auto returnProvider = UiaFunction<ReturnRawElementProvider>("UiaReturnRawElementProvider");
    auto* accessible = reinterpret_cast<AccessibleWindow*>(self);
    if (!returnProvider) return DefSubclassProc(window, message, wParam, lParam);
    // Runs on the window's thread before each answer, so the tree is refreshed in step with a
    // client's request.
    if (accessible->beforeAnswer_) accessible->beforeAnswer_();
    // Made once and kept until destruction; later requests reuse it.
    if (!accessible->root_) MakeRootProvider(accessible->view_, &accessible->root_);
    return returnProvider(window, wParam, lParam, accessible->root_);
}

void AccessibleView::SetTree(std::shared_ptr<const AccessibilityTree> tree, double devicePixelsPerCss) {
    std::lock_guard<std::mutex> lock(lock_);
    tree_ = std::move(tree);
    scale_ = devicePixelsPerCss;
}

double AccessibleView::Scale() const {
    std::lock_guard<std::mutex> lock(lock_);
    return scale_;
}

std::shared_ptr<const AccessibilityTree> AccessibleView::Tree() const {
    std::lock_guard<std::mutex> lock(lock_);
    return tree_;
}

void AccessibleView::Disconnect() {
    std::lock_guard<std::mutex> lock(lock_);
    connected_ = false;
    tree_ = nullptr;
}

bool AccessibleView::Connected() const {
    std::lock_guard<std::mutex> lock(lock_);
    return connected_;
}

void MakeRootProvider(const std::shared_ptr<AccessibleView>& view, IRawElementProviderSimple** root) {
    *root = new Element(view, Element::kRoot);
}

}  // namespace browser

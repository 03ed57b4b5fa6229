// A UI Automation client in a process of its own, as a screen reader reaches a window: Wine's
// flat client functions (bound by name: there is no import library for them here). Prints the
// tree under the window given by its handle, an element a line, indented by depth:
// "<control type> <localized control type> <name>", or "no tree <code>" when there is none.
// Usage: uia_client <window handle, decimal, or the window's class name>
#include <windows.h>
#include <oleauto.h>
#include <uiautomationclient.h>
#include <uiautomationcore.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// The flat client functions, declared as Windows documents them.
using Node = void*;
struct Condition {
    int type;  // 0: true
};
struct CacheRequest {
    Condition* viewCondition;
    int scope;  // 1: the element
    PROPERTYID* properties;
    int propertyCount;
    PATTERNID* patterns;
    int patternCount;
    int elementMode;  // 1: full
};
using NodeFromHandle = HRESULT(WINAPI*)(HWND, Node*);
using NodeRelease = BOOL(WINAPI*)(Node);
using GetPropertyValue = HRESULT(WINAPI*)(Node, PROPERTYID, VARIANT*);
using Navigate = HRESULT(WINAPI*)(Node, NavigateDirection, Condition*, CacheRequest*, SAFEARRAY**, BSTR*);
using NodeFromVariant = HRESULT(WINAPI*)(VARIANT*, Node*);

HMODULE g_core = LoadLibraryW(L"uiautomationcore.dll");
template <typename F>
F Function(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(g_core, name)));
}
const auto g_nodeFromHandle = Function<NodeFromHandle>("UiaNodeFromHandle");
const auto g_nodeRelease = Function<NodeRelease>("UiaNodeRelease");
const auto g_getPropertyValue = Function<GetPropertyValue>("UiaGetPropertyValue");
const auto g_navigate = Function<Navigate>("UiaNavigate");
const auto g_nodeFromVariant = Function<NodeFromVariant>("UiaHUiaNodeFromVariant");

std::string Utf8(const wchar_t* text, UINT length) {
    const int bytes = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), utf8.data(), bytes, nullptr, nullptr);
    return utf8;
}

// A property as text: a string, an integer, or "-" for none (Wine's "not supported" among them).
std::string Property(Node node, PROPERTYID property) {
    VARIANT value;
    VariantInit(&value);
    if (FAILED(g_getPropertyValue(node, property, &value))) return "failed";
    std::string text = "-";
    if (value.vt == VT_BSTR) text = Utf8(value.bstrVal, SysStringLen(value.bstrVal));
    if (value.vt == VT_I4) text = std::to_string(value.lVal);
    VariantClear(&value);
    return text;
}

// The element `direction` of `node`, or null.
Node Step(Node node, NavigateDirection direction) {
    Condition all{0};
    CacheRequest request{&all, 1, nullptr, 0, nullptr, 0, 1};
    SAFEARRAY* data = nullptr;
    BSTR structure = nullptr;
    Node found = nullptr;
    if (SUCCEEDED(g_navigate(node, direction, &all, &request, &data, &structure)) && data) {
        LONG at[2] = {0, 0};
        VARIANT first;
        VariantInit(&first);
        if (SUCCEEDED(SafeArrayGetElement(data, at, &first))) g_nodeFromVariant(&first, &found);
        SafeArrayDestroy(data);
    }
    SysFreeString(structure);
    return found;
}

void Print(Node node, int depth) {
    std::printf("%s%s %s %s\n", std::string(static_cast<std::size_t>(depth) * 2, ' ').c_str(),
                Property(node, UIA_ControlTypePropertyId).c_str(),
                Property(node, UIA_LocalizedControlTypePropertyId).c_str(), Property(node, UIA_NamePropertyId).c_str());
    for (Node child = Step(node, NavigateDirection_FirstChild); child;) {
        Print(child, depth + 1);
        Node next = Step(child, NavigateDirection_NextSibling);
        g_nodeRelease(child);
        child = next;
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || !g_nodeFromHandle || !g_getPropertyValue || !g_navigate || !g_nodeFromVariant) return 2;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    const bool byHandle = argv[1][0] >= '0' && argv[1][0] <= '9';
    const HWND window = byHandle
                            ? reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::strtoull(argv[1], nullptr, 10)))
                            : FindWindowA(argv[1], nullptr);
    Node root = nullptr;
    const HRESULT opened = g_nodeFromHandle(window, &root);
    if (FAILED(opened)) {
        std::printf("no tree %08lx\n", static_cast<unsigned long>(opened));
        return 0;
    }
    Print(root, 0);
    g_nodeRelease(root);
    std::fflush(stdout);
    CoUninitialize();
    return 0;
}

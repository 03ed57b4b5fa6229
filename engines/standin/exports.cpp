// The 130 engine functions of the stand-in node.dll.
#include <cstring>

#include "engines/standin/calls.h"
#include "engines/standin/preview.h"

namespace standin {
namespace {

View* ViewOf(wkeWebView view) { return Find(view); }

}  // namespace

// Start-up and views

void Behave(Tag<Fn::wkeInitialize>, const char*) { g_initialized = true; }
void Behave(Tag<Fn::wkeInitializeEx>, const char*, const wkeSettings*) { g_initialized = true; }

// A scripted answer overrides the flag that the initialize calls set and standinResetEngine
// clears.
bool Behave(Tag<Fn::wkeIsInitialize>, const char* name) { return Answer(name) ? AnswerFlag(name) : g_initialized; }

wkeWebView Behave(Tag<Fn::wkeCreateWebView>, const char* name) {
    // A scripted answer of 0 makes creation fail with a null view. Any other answer, or none,
    // creates a view.
    if (Answer(name) && AnswerInt(name, 1) == 0) return nullptr;
    return Create();
}

void Behave(Tag<Fn::wkeDestroyWebView>, const char*, wkeWebView view) {
    // The preview is forgotten first, so its timer stops and no frame is drawn for a view that no
    // longer exists.
    ForgetPreview(view);
    Destroy(view);
}

void Behave(Tag<Fn::wkeSetHandle>, const char*, wkeWebView view, HWND window) {
    if (View* v = ViewOf(view)) v->host = window;
    // Runs even for an unknown view. A host window starts the preview's timer, while a null window
    // stops it.
    UpdatePreview(view);
}

// Loading only records, for the preview, whether a local path exists. Addresses containing ://
// always count as found.
void Behave(Tag<Fn::wkeLoadW>, const char*, wkeWebView view, const wchar_t* address) { PreviewLoaded(view, address); }
void Behave(Tag<Fn::wkeLoadFileW>, const char*, wkeWebView view, const wchar_t* path) { PreviewLoaded(view, path); }

HWND Behave(Tag<Fn::wkeGetHostHWND>, const char*, wkeWebView view) {
    View* v = ViewOf(view);
    return v ? v->host : nullptr;
}

void Behave(Tag<Fn::wkeSetTransparent>, const char*, wkeWebView view, bool transparent) {
    if (View* v = ViewOf(view)) v->transparent = transparent;
}

void Behave(Tag<Fn::wkeSetUserKeyValue>, const char*, wkeWebView view, const char* key, void* value) {
    if (View* v = ViewOf(view)) v->SetKey(key, value);
}

void* Behave(Tag<Fn::wkeGetUserKeyValue>, const char*, wkeWebView view, const char* key) {
    View* v = ViewOf(view);
    return v ? v->Key(key) : nullptr;
}

void Behave(Tag<Fn::wkeSetName>, const char*, wkeWebView view, const char* name) {
    // A null name is stored as empty, so wkeGetName then returns null.
    if (View* v = ViewOf(view)) v->name = name ? name : "";
}

const char* Behave(Tag<Fn::wkeGetName>, const char* function, wkeWebView view) {
    View* v = ViewOf(view);
    // An empty or never-set name reads back as null. Otherwise, the text stays valid until the
    // next wkeGetName.
    return v && !v->name.empty() ? Keep(function, v->name) : nullptr;
}

void Behave(Tag<Fn::wkeSleep>, const char*, wkeWebView view) {
    if (View* v = ViewOf(view)) v->awake = false;
}

void Behave(Tag<Fn::wkeWake>, const char*, wkeWebView view) {
    if (View* v = ViewOf(view)) v->awake = true;
}

bool Behave(Tag<Fn::wkeIsAwake>, const char*, wkeWebView view) {
    View* v = ViewOf(view);
    return v && v->awake;
}

// Image

void Behave(Tag<Fn::wkeResize>, const char*, wkeWebView view, int width, int height) {
    if (View* v = ViewOf(view)) {
        // The view keeps the size as the host gave it, even zero or negative. Only the image
        // clamps to 1 x 1.
        v->width = width;
        v->height = height;
        v->image.Resize(width, height);
    }
}

// A ratio outside the range changes nothing.
void Behave(Tag<Fn::wkeSetDeviceParameter>, const char*, wkeWebView view, const char* device, const char*, int,
            float ratio) {
    View* v = ViewOf(view);
    // Only the device-pixel-ratio parameter is taken. Other device names, a null name, or a ratio
    // outside IsPixelRatio's range leave the ratio as it was.
    if (!v || !device || std::strcmp(device, kWkeDevicePixelRatio) != 0 || !engines::IsPixelRatio(ratio)) return;
    v->pixelRatio = ratio;  // the preview's next frame is drawn at it
}

// ViewOf is called twice, looking the view up each time, but answers the same for both calls.
int Behave(Tag<Fn::wkeGetWidth>, const char*, wkeWebView view) { return ViewOf(view) ? ViewOf(view)->width : 0; }
int Behave(Tag<Fn::wkeGetHeight>, const char*, wkeWebView view) { return ViewOf(view) ? ViewOf(view)->height : 0; }

int Behave(Tag<Fn::wkeGetContentWidth>, const char* name, wkeWebView view) {
    // A scripted content size overrides the view's own width, which is the default when nothing is
    // scripted.
    return AnswerInt(name, ViewOf(view) ? ViewOf(view)->width : 0);
}

int Behave(Tag<Fn::wkeGetContentHeight>, const char* name, wkeWebView view) {
    return AnswerInt(name, ViewOf(view) ? ViewOf(view)->height : 0);
}

HDC Behave(Tag<Fn::wkeGetViewDC>, const char*, wkeWebView view) {
    View* v = ViewOf(view);
    return v ? v->image.dc() : nullptr;
}

// Copies the view's pixels; a scripted answer instead paints every pixel with that value.
void Behave(Tag<Fn::wkePaint>, const char* name, wkeWebView view, void* bits, int pitch) {
    View* v = ViewOf(view);
    if (!v || !bits) return;
    if (const std::string* fill = Answer(name)) {
        // For example, the answer "7" on a 3 x 2 view with pitch 16 writes 7 into three words of
        // each of two rows, with rows 4 words apart.
        const auto value = static_cast<std::uint32_t>(std::strtoul(fill->c_str(), nullptr, 0));
        auto* pixels = static_cast<std::uint32_t*>(bits);
        const int stride = pitch > 0 ? pitch / 4 : v->width;
        for (int row = 0; row < v->height; ++row)
            for (int x = 0; x < v->width; ++x) pixels[row * stride + x] = value;
        return;
    }
    // Copies at the host's view size, not the image's. A 0 x 0 view therefore copies nothing, even
    // though its image is 1 x 1.
    v->image.CopyTo(bits, pitch, v->width, v->height);
}

// Logged as the engine's callers write it, without the hidden result pointer.
void Describe(Tag<Fn::wkeGetCaretRect>, const char* name, wkeRect*, wkeWebView view) {
    Record(std::string(name) + "(" + Arg(view) + ")");
}

wkeRect* Behave(Tag<Fn::wkeGetCaretRect>, const char* name, wkeRect* result, wkeWebView) {
    wkeRect caret{};
    // The answer is read as "x,y,w,h", and missing fields stay 0. For example, "1,2" gives x 1, y
    // 2, and a width and height of 0.
    if (const std::string* answer = Answer(name))
        std::sscanf(answer->c_str(), "%d,%d,%d,%d", &caret.x, &caret.y, &caret.w, &caret.h);
    // The rectangle is written through the caller's result pointer, which is also what gets
    // returned; a null pointer only returns null.
    if (result) *result = caret;
    return result;
}

// Cookies and settings with state

void Behave(Tag<Fn::wkeSetCookieEnabled>, const char*, wkeWebView view, bool enabled) {
    if (View* v = ViewOf(view)) v->cookieEnabled = enabled;
}

bool Behave(Tag<Fn::wkeIsCookieEnabled>, const char*, wkeWebView view) {
    View* v = ViewOf(view);
    // An unknown view reports cookies as disabled.
    return v && v->cookieEnabled;
}

void Behave(Tag<Fn::wkeSetUserAgentW>, const char*, wkeWebView view, const wchar_t* userAgent) {
    // The agent is stored as UTF-8, because wkeGetUserAgent hands back narrow text. A null agent
    // clears it.
    if (View* v = ViewOf(view)) v->userAgent = userAgent ? Utf16ToUtf8(userAgent) : "";
}

const char* Behave(Tag<Fn::wkeGetUserAgent>, const char* function, wkeWebView view) {
    View* v = ViewOf(view);
    return v && !v->userAgent.empty() ? Keep(function, v->userAgent) : nullptr;
}

void Behave(Tag<Fn::wkeSetMediaVolume>, const char*, wkeWebView view, float volume) {
    if (View* v = ViewOf(view)) v->volume = volume;
}

float Behave(Tag<Fn::wkeGetMediaVolume>, const char*, wkeWebView view) {
    View* v = ViewOf(view);
    return v ? v->volume : 0.0f;
}

void Behave(Tag<Fn::wkeSetZoomFactor>, const char*, wkeWebView view, float factor) {
    // The zoom is stored without any range check, unlike the pixel ratio. It multiplies
    // DevicePixelsPerCss as given.
    if (View* v = ViewOf(view)) v->zoom = factor;
}

float Behave(Tag<Fn::wkeGetZoomFactor>, const char*, wkeWebView view) {
    View* v = ViewOf(view);
    return v ? v->zoom : 0.0f;
}

// Engine strings: handles 1, 2, ... into a list that lives as long as the process.
wkeString Behave(Tag<Fn::wkeCreateStringW>, const char*, const wchar_t* text, std::size_t) {
    // Handle n is the n-th string made, so the first call returns 1 and none returns 0. The length
    // argument is ignored, and the text is read up to its terminator.
    static std::vector<std::wstring> strings;
    strings.emplace_back(text ? text : L"");
    return reinterpret_cast<wkeString>(strings.size());
}

void Describe(Tag<Fn::wkePostURLW>, const char* name, wkeWebView view, const wchar_t* url, const char* data,
              int length) {
    // The posted data is logged as the hex of length bytes. A zero or negative length logs no
    // bytes, and null data logs "null".
    Record(std::string(name) + "(" + Arg(view) + ", " + Arg(url) + ", " +
           (data ? Hex(data, length > 0 ? static_cast<std::size_t>(length) : 0) : "null") + ", " + Arg(length) + ")");
}

void Describe(Tag<Fn::wkeSetDragFiles>, const char* name, wkeWebView view, const POINT* client, const POINT* screen,
              wkeString* files, int count) {
    std::string list = files ? "[" : "null";
    // Each handle is logged through Arg's pointer case as its number, so strings from
    // wkeCreateStringW show as 1, 2 and so on.
    for (int i = 0; files && i < count; ++i) list += (i ? ", " : "") + Arg(files[i]);
    if (files) list += "]";
    Record(std::string(name) + "(" + Arg(view) + ", " + Arg(client) + ", " + Arg(screen) + ", " + list + ", " +
           Arg(count) + ")");
}

void Behave(Tag<Fn::wkeShowDevtools>, const char* name, wkeWebView view, const wchar_t*, wkeCallback routine,
            void* param) {
    // The devtools callback is stored like a page event under this function's name. It is kept
    // only if that name is in kEvents.
    Subscribe(name, view, routine, param);
}

}  // namespace standin

// Each engine function becomes an extern "C" export. It packs its arguments into a tuple and hands
// them to Run with its own Fn tag, so the overloads above replace the generic Behave where they
// exist.
#define STANDIN_EXPORT(result, name, parameters, arguments)                                               \
    extern "C" result WKE_CALL name parameters {                                                          \
        return standin::Run<result>(standin::Tag<standin::Fn::name>{}, #name, std::make_tuple arguments); \
    }
WKE_FUNCTIONS(STANDIN_EXPORT)
#undef STANDIN_EXPORT

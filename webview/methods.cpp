// The view control methods: most forward one engine call, converting texts on the way.
//
// Without a view no method calls the engine: each answers its neutral value instead (0, false,
// 0.0, an empty text or buffer). Texts converted for a call are freed as soon as it returns, and
// no pointer the engine hands back is kept.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "engine/engine.h"
#include "engine/handles.h"
#include "webview/webview_host.h"

using text::BufferRef;
using text::ByteBuffer;
using text::HostText;
using text::Utf16Buffer;

namespace {

// Calls an engine function of the view, or answers the neutral value without a view.
template <typename R, typename... P, typename... A>
R Forward(wkeWebView view, R (*function)(wkeWebView, P...), A... arguments) {
    // A null view skips the call. Void functions just return, and the others return a
    // value-initialised result: null for pointers, 0 for integers, 0.0 for floats.
    if (!view) {
        if constexpr (std::is_void_v<R>)
            return;
        else
            return R{};
    }
    // The arguments keep the types the caller gave them until this call, where they convert to the
    // engine function's parameter types.
    return function(view, arguments...);
}

// Results as the host hands them on.
HostText Copied(const char* string) { return text::CopyText(string ? string : "", string ? std::strlen(string) : 0); }

// Used where the engine hands back UTF-8 and the host wants its own text. The Utf8 sibling methods
// copy the bytes unchanged through Copied instead.
HostText FromUtf8(const char* string) { return text::Utf8ToText(string); }

HostText FromUtf16(const wchar_t* string) { return text::WideCStringToText(string); }

// A null string gives an empty buffer, not a buffer holding only a terminator.
Utf16Buffer CopiedUnits(const wchar_t* string) {
    if (!string) return {};
    // The byte count includes the terminating NUL: "ab" gives (2 + 1) × 2 = 6 bytes, and the
    // buffer records those 6 as its size.
    const std::size_t bytes = (static_cast<std::size_t>(lstrlenW(string)) + 1) * sizeof(wchar_t);
    HeapBlock block = AllocateZeroed(bytes);
    if (!block) return {};
    std::memcpy(block.get(), string, bytes);
    return Utf16Buffer(std::move(block), bytes);
}

// Arguments as the engine takes them; the temporaries live until the engine call returns.
const wchar_t* Units(const Utf16Buffer& buffer) { return buffer.units(); }
const char* Utf8Of(const HostText& utf8) { return utf8.get(); }

// Widens the int through INT_PTR into the engine's pointer-sized slot, so negative values survive:
// GetUserKeyValue narrows it back and -1 reads as -1.
void* ValueOf(int value) { return reinterpret_cast<void*>(static_cast<INT_PTR>(value)); }

}  // namespace

// Copied turns a null source into an empty text, whether the null came from a missing view or from
// the engine.
HostText WebViewHost::GetSource() { return Copied(Forward(view_, wkeGetSource)); }

void WebViewHost::SetDebugConfig(const char* name, const char* value) {
    // Only the value is converted to UTF-8; the name goes as given. The temporary lives until the
    // full expression ends, which is after the engine call returns.
    if (view_) wkeSetDebugConfig(view_, name, Utf8Of(text::TextToUtf8(value)));
}

void WebViewHost::SetDebugConfigUtf8(const char* name, const char* value) {
    // Both texts pass unconverted, for callers that already hold UTF-8.
    Forward(view_, wkeSetDebugConfig, name, value);
}

void WebViewHost::SetNavigationToNewWindowEnable(bool enable) {
    Forward(view_, wkeSetNavigationToNewWindowEnable, enable);
}
void WebViewHost::SetMouseEnabled(bool enable) { Forward(view_, wkeSetMouseEnabled, enable); }
void WebViewHost::SetTouchEnabled(bool enable) { Forward(view_, wkeSetTouchEnabled, enable); }
void WebViewHost::SetNpapiPluginsEnabled(bool enable) { Forward(view_, wkeSetNpapiPluginsEnabled, enable); }
void WebViewHost::SetHeadlessEnabled(bool enable) { Forward(view_, wkeSetHeadlessEnabled, enable); }
void WebViewHost::SetDragEnable(bool enable) { Forward(view_, wkeSetDragEnable, enable); }
void WebViewHost::SetDragDropEnable(bool enable) { Forward(view_, wkeSetDragDropEnable, enable); }
void WebViewHost::SetMemoryCacheEnable(bool enable) { Forward(view_, wkeSetMemoryCacheEnable, enable); }

namespace {

// Copies a text's UTF-8 form into a field of the record, cut (by bytes) to leave its NUL.
void PutUtf8(char* field, std::size_t fieldSize, const char* text) {
    // A null or empty text leaves the field as the zeroed allocation made it, an empty string.
    if (!text || !*text) return;
    const HostText utf8 = text::TextToUtf8(text);
    // Copying at most fieldSize - 1 bytes keeps the last byte zero from the zeroed block: a
    // 10-byte conversion into an 8-byte field copies 7 bytes.
    const std::size_t length = std::min(utf8.size(), fieldSize - 1);
    std::memcpy(field, utf8.c_str(), length);
}

}  // namespace

void WebViewHost::SetViewProxy(int type, const char* host, int port, const char* user, const char* password) {
    if (!view_) return;
    // The record is zeroed, so every text field starts as an empty string and every field left
    // unset is 0.
    HeapBlock block = AllocateZeroed(sizeof(wkeProxy));
    if (!block) return;
    auto* record = static_cast<wkeProxy*>(block.get());
    record->type = type;
    PutUtf8(record->hostname, sizeof record->hostname, host);
    // Only the low 16 bits of the port are kept: 70000 becomes 70000 - 65536 = 4464.
    record->port = static_cast<std::uint16_t>(port & 0xFFFF);
    PutUtf8(record->username, sizeof record->username, user);
    PutUtf8(record->password, sizeof record->password, password);
    wkeSetViewProxy(view_, record);
}

HostText WebViewHost::GetName() { return Copied(Forward(view_, wkeGetName)); }
void WebViewHost::SetName(const char* name) { Forward(view_, wkeSetName, name); }
void WebViewHost::Sleep() { Forward(view_, wkeSleep); }
void WebViewHost::Wake() { Forward(view_, wkeWake); }
// Any nonzero engine result counts as true; without a view the answer is false.
bool WebViewHost::IsAwake() { return Forward(view_, wkeIsAwake) != 0; }

void WebViewHost::SetUserAgent(const char* userAgent) {
    // The text is converted to UTF-16 for the wide engine call. The W variant below takes units
    // the caller has already prepared.
    if (view_) wkeSetUserAgentW(view_, Units(text::TextToUtf16(userAgent)));
}
// The BufferRef's UTF-16 units go to the engine without conversion.
void WebViewHost::SetUserAgentW(BufferRef userAgent) { Forward(view_, wkeSetUserAgentW, userAgent.units()); }
HostText WebViewHost::GetUserAgent() { return Copied(Forward(view_, wkeGetUserAgent)); }

void WebViewHost::LoadW(BufferRef address) { Forward(view_, wkeLoadW, address.units()); }
void WebViewHost::LoadURLW(BufferRef url) { Forward(view_, wkeLoadURLW, url.units()); }
void WebViewHost::LoadURL(const char* url) {
    if (view_) wkeLoadURLW(view_, Units(text::TextToUtf16(url)));
}
void WebViewHost::LoadHTMLW(BufferRef html) { Forward(view_, wkeLoadHTMLW, html.units()); }
void WebViewHost::LoadHTML(const char* html) {
    if (view_) wkeLoadHTMLW(view_, Units(text::TextToUtf16(html)));
}
void WebViewHost::LoadHtmlWithBaseUrl(const char* html, const char* baseUrl) {
    // Both html and baseUrl are converted to UTF-8, and each temporary lasts until the call
    // returns. The Utf8 variant below passes them untouched.
    if (view_) wkeLoadHtmlWithBaseUrl(view_, Utf8Of(text::TextToUtf8(html)), Utf8Of(text::TextToUtf8(baseUrl)));
}
void WebViewHost::LoadHtmlWithBaseUrlUtf8(const char* html, const char* baseUrl) {
    Forward(view_, wkeLoadHtmlWithBaseUrl, html, baseUrl);
}
void WebViewHost::LoadFileW(BufferRef path) { Forward(view_, wkeLoadFileW, path.units()); }
void WebViewHost::LoadFile(const char* path) {
    if (view_) wkeLoadFileW(view_, Units(text::TextToUtf16(path)));
}

void WebViewHost::PostURLW(BufferRef url, BufferRef data) {
    // The data goes as a pointer and a byte count, so it needs no terminator and may contain zero
    // bytes.
    Forward(view_, wkePostURLW, url.units(), data.bytes(), static_cast<int>(data.size()));
}
void WebViewHost::PostURL(const char* url, BufferRef data) {
    if (view_) wkePostURLW(view_, Units(text::TextToUtf16(url)), data.bytes(), static_cast<int>(data.size()));
}

// GetURLUtf8 copies the engine's bytes as they are, while GetURL below converts them from UTF-8.
HostText WebViewHost::GetURLUtf8() { return Copied(Forward(view_, wkeGetURL)); }
HostText WebViewHost::GetURL() { return FromUtf8(Forward(view_, wkeGetURL)); }
bool WebViewHost::IsLoading() { return Forward(view_, wkeIsLoading) != 0; }
bool WebViewHost::IsLoadingSucceeded() { return Forward(view_, wkeIsLoadingSucceeded) != 0; }
bool WebViewHost::IsLoadingFailed() { return Forward(view_, wkeIsLoadingFailed) != 0; }
bool WebViewHost::IsLoadingCompleted() { return Forward(view_, wkeIsLoadingCompleted) != 0; }
bool WebViewHost::IsDocumentReady() { return Forward(view_, wkeIsDocumentReady) != 0; }
void WebViewHost::StopLoading() { Forward(view_, wkeStopLoading); }
void WebViewHost::Reload() { Forward(view_, wkeReload); }
// Both forms read the title from the engine's wide call: GetTitle converts it to host text, and
// GetTitleW copies the units.
HostText WebViewHost::GetTitle() { return FromUtf16(Forward(view_, wkeGetTitleW)); }
Utf16Buffer WebViewHost::GetTitleW() { return CopiedUnits(Forward(view_, wkeGetTitleW)); }
int WebViewHost::GetWidth() { return Forward(view_, wkeGetWidth); }
int WebViewHost::GetHeight() { return Forward(view_, wkeGetHeight); }
int WebViewHost::GetContentWidth() { return Forward(view_, wkeGetContentWidth); }
int WebViewHost::GetContentHeight() { return Forward(view_, wkeGetContentHeight); }
bool WebViewHost::CanGoBack() { return Forward(view_, wkeCanGoBack) != 0; }
bool WebViewHost::GoBack() { return Forward(view_, wkeGoBack) != 0; }
bool WebViewHost::CanGoForward() { return Forward(view_, wkeCanGoForward) != 0; }
bool WebViewHost::GoForward() { return Forward(view_, wkeGoForward) != 0; }

void WebViewHost::EditorSelectAll() { Forward(view_, wkeEditorSelectAll); }
void WebViewHost::EditorUnSelect() { Forward(view_, wkeEditorUnSelect); }
void WebViewHost::EditorCopy() { Forward(view_, wkeEditorCopy); }
void WebViewHost::EditorCut() { Forward(view_, wkeEditorCut); }
void WebViewHost::EditorPaste() { Forward(view_, wkeEditorPaste); }
void WebViewHost::EditorDelete() { Forward(view_, wkeEditorDelete); }
void WebViewHost::EditorUndo() { Forward(view_, wkeEditorUndo); }
void WebViewHost::EditorRedo() { Forward(view_, wkeEditorRedo); }

// The two cookie forms come from separate engine functions. The narrow form is converted from
// UTF-8, and the wide form is copied unit for unit.
HostText WebViewHost::GetCookie() { return FromUtf8(Forward(view_, wkeGetCookie)); }
Utf16Buffer WebViewHost::GetCookieW() { return CopiedUnits(Forward(view_, wkeGetCookieW)); }
// url and cookie pass unconverted, unlike most narrow setters in this file.
void WebViewHost::SetCookie(const char* url, const char* cookie) { Forward(view_, wkeSetCookie, url, cookie); }
void WebViewHost::SetCookieEnabled(bool enable) { Forward(view_, wkeSetCookieEnabled, enable); }
bool WebViewHost::IsCookieEnabled() { return Forward(view_, wkeIsCookieEnabled) != 0; }
void WebViewHost::SetCookieJarPathW(BufferRef path) { Forward(view_, wkeSetCookieJarPath, path.units()); }
// The cookie jar and local storage paths are taken by the engine as UTF-16. Their narrow forms
// convert, and their W forms pass the units through.
void WebViewHost::SetCookieJarPath(const char* path) {
    if (view_) wkeSetCookieJarPath(view_, Units(text::TextToUtf16(path)));
}
void WebViewHost::SetCookieJarFullPathW(BufferRef path) { Forward(view_, wkeSetCookieJarFullPath, path.units()); }
void WebViewHost::SetCookieJarFullPath(const char* path) {
    if (view_) wkeSetCookieJarFullPath(view_, Units(text::TextToUtf16(path)));
}
void WebViewHost::SetLocalStorageFullPathW(BufferRef path) { Forward(view_, wkeSetLocalStorageFullPath, path.units()); }
void WebViewHost::SetLocalStorageFullPath(const char* path) {
    if (view_) wkeSetLocalStorageFullPath(view_, Units(text::TextToUtf16(path)));
}
void WebViewHost::SetMediaVolume(float volume) { Forward(view_, wkeSetMediaVolume, volume); }
// float{} gives 0.0 when there is no view.
float WebViewHost::GetMediaVolume() { return Forward(view_, wkeGetMediaVolume); }
void WebViewHost::SetFocus() { Forward(view_, wkeSetFocus); }
void WebViewHost::KillFocus() { Forward(view_, wkeKillFocus); }

wkeJsValue WebViewHost::RunJSW(BufferRef script) { return Forward(view_, wkeRunJSW, script.units()); }
// 0 is the neutral result without a view, the same value Forward would give.
wkeJsValue WebViewHost::RunJS(const char* script) {
    return view_ ? wkeRunJSW(view_, Units(text::TextToUtf16(script))) : 0;
}
// RunJSUtf8 passes the script to the engine's narrow call. RunJS converts it to UTF-16 and uses
// the wide call.
wkeJsValue WebViewHost::RunJSUtf8(const char* script) { return Forward(view_, wkeRunJS, script); }
wkeJsValue WebViewHost::RunJsByFrameUtf8(wkeWebFrameHandle frame, const char* script, bool inClosure) {
    return Forward(view_, wkeRunJsByFrame, frame, script, inClosure);
}
wkeJsValue WebViewHost::RunJsByFrame(wkeWebFrameHandle frame, const char* script, bool inClosure) {
    // Unlike RunJS, the frame variant converts the script to UTF-8, because the engine's frame
    // call takes narrow text.
    return view_ ? wkeRunJsByFrame(view_, frame, Utf8Of(text::TextToUtf8(script)), inClosure) : 0;
}
void WebViewHost::WebFrameGetMainWorldScriptContext(wkeWebFrameHandle frame, int context) {
    Forward(view_, wkeWebFrameGetMainWorldScriptContext, frame, context);
}
wkeExecState WebViewHost::GlobalExec() { return Forward(view_, wkeGlobalExec); }
void WebViewHost::SetZoomFactor(float factor) { Forward(view_, wkeSetZoomFactor, factor); }
float WebViewHost::GetZoomFactor() { return Forward(view_, wkeGetZoomFactor); }
void WebViewHost::SetEditable(bool editable) { Forward(view_, wkeSetEditable, editable); }
int WebViewHost::GetCursorInfoType() { return Forward(view_, wkeGetCursorInfoType); }

void WebViewHost::SetUserKeyValue(const char* key, int value) {
    Forward(view_, wkeSetUserKeyValue, key, ValueOf(value));
}
// Narrowing through INT_PTR undoes ValueOf: a stored -5 reads back as -5.
int WebViewHost::GetUserKeyValue(const char* key) {
    return static_cast<int>(reinterpret_cast<INT_PTR>(Forward(view_, wkeGetUserKeyValue, key)));
}

void WebViewHost::SetDragFiles(int x, int y, int screenX, int screenY, const char* const* fileNames, int count) {
    // A negative count, or a positive count with no name array, is refused. A count of 0 is
    // allowed and sends an empty list.
    if (!view_ || count < 0 || (count > 0 && !fileNames)) return;
    // At least one element is allocated, so the array has room even when count is 0.
    HeapBlock array = AllocateZeroed(sizeof(wkeString) * (count > 0 ? count : 1));
    // The two points share one zeroed block: index 0 holds the client point and index 1 the screen
    // point.
    HeapBlock points = AllocateZeroed(2 * sizeof(POINT));
    // If either allocation fails, nothing is sent to the engine.
    if (!array || !points) return;
    auto* strings = static_cast<wkeString*>(array.get());
    auto* clientAndScreen = static_cast<POINT*>(points.get());
    clientAndScreen[0] = {x, y};
    clientAndScreen[1] = {screenX, screenY};
    for (int i = 0; i < count; ++i) {
        const Utf16Buffer name = text::TextToUtf16(fileNames[i]);
        // A name that fails to convert gives null units and a length of 0.
        const std::size_t units = name.units() ? static_cast<std::size_t>(lstrlenW(name.units())) : 0;
        // The length is passed in bytes, two per UTF-16 unit: "a.txt" has 5 units, so 10.
        strings[i] = wkeCreateStringW(name.units(), 2 * units);
    }
    wkeSetDragFiles(view_, &clientAndScreen[0], &clientAndScreen[1], strings, count);
}

wkeWebFrameHandle WebViewHost::WebFrameGetMainFrame() { return Forward(view_, wkeWebFrameGetMainFrame); }
void WebViewHost::SetCspCheckEnable(bool enable) { Forward(view_, wkeSetCspCheckEnable, enable); }
void WebViewHost::SetViewNetInterface(const char* netInterface) {
    Forward(view_, wkeSetViewNetInterface, netInterface);
}
bool WebViewHost::IsMainFrame(wkeWebFrameHandle frame) { return Forward(view_, wkeIsMainFrame, frame) != 0; }
bool WebViewHost::IsWebRemoteFrame(wkeWebFrameHandle frame) { return Forward(view_, wkeIsWebRemoteFrame, frame) != 0; }

namespace {

#pragma pack(push, 1)
// The 14-byte BMP file header is packed so that fileSize follows the two signature bytes directly
// rather than at a 4-byte boundary.
struct BitmapFileHeader {
    char signature[2];
    std::uint32_t fileSize;
    std::uint16_t reserved1;
    std::uint16_t reserved2;
    std::uint32_t pixelOffset;
};
#pragma pack(pop)
// The asserts pin the layout written byte for byte below: 14 + 40 = 54 header bytes come before
// the pixels.
static_assert(sizeof(BitmapFileHeader) == 14, "BMP file header");
static_assert(sizeof(BITMAPINFOHEADER) == 40, "BMP information header");

// 96 dots per inch over 0.0254 metres per inch is about 3779.5, rounded to 3780.
constexpr std::int32_t kPixelsPerMetre = 3780;  // 96 dots per inch
constexpr std::size_t kBitmapHeaders = sizeof(BitmapFileHeader) + sizeof(BITMAPINFOHEADER);

// Whether a BMP file of W x H 32-bit pixels has sizes that its 32-bit fields can hold.
bool BitmapFits(int width, int height) {
    // A zero or negative size gives no file.
    if (width <= 0 || height <= 0) return false;
    // Computed in 64 bits so that 4 × width × height cannot overflow. 20000 × 20000 gives 1.6e9
    // bytes and passes; 40000 × 30000 gives 4.8e9 and fails the 32-bit limit.
    const std::uint64_t pixelBytes = 4ull * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    // The first bound keeps fileSize and biSizeImage within their 32-bit fields. The second keeps
    // the whole allocation within size_t, which binds only where size_t is 32 bits.
    return pixelBytes <= UINT32_MAX - kBitmapHeaders && pixelBytes <= SIZE_MAX - kBitmapHeaders;
}

// The BMP file of the W x H pixels the engine paints; empty when the memory is not there.
ByteBuffer PaintBitmapFile(wkeWebView view, int width, int height) {
    // Computed as in BitmapFits, which the caller checks first, so the later casts to size_t do
    // not truncate.
    const std::uint64_t pixelBytes = 4ull * static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height);
    HeapBlock pixels = AllocateZeroed(static_cast<std::size_t>(pixelBytes));
    if (!pixels) return {};
    // The engine paints at the view's current size, which the caller has just set to width ×
    // height.
    wkePaint(view, pixels.get(), 0);

    // A 100 × 50 page has 4 × 100 × 50 = 20000 pixel bytes; with 54 header bytes that makes a
    // 20054-byte file.
    const std::size_t fileBytes = kBitmapHeaders + static_cast<std::size_t>(pixelBytes);
    HeapBlock file = AllocateZeroed(fileBytes);
    if (!file) return {};
    BitmapFileHeader header{
        {'B', 'M'}, static_cast<std::uint32_t>(fileBytes), 0, 0, static_cast<std::uint32_t>(kBitmapHeaders)};
    BITMAPINFOHEADER info{};
    info.biSize = sizeof info;
    info.biWidth = width;
    // A negative height marks the rows as top-down, so the engine's first row becomes the top of
    // the image without reordering.
    info.biHeight = -height;  // rows top-down
    info.biPlanes = 1;
    info.biBitCount = 32;
    info.biCompression = BI_RGB;
    info.biSizeImage = static_cast<DWORD>(pixelBytes);
    info.biXPelsPerMeter = kPixelsPerMetre;
    info.biYPelsPerMeter = kPixelsPerMetre;
    auto* bytes = static_cast<BYTE*>(file.get());
    std::memcpy(bytes, &header, sizeof header);
    std::memcpy(bytes + sizeof header, &info, sizeof info);
    std::memcpy(bytes + kBitmapHeaders, pixels.get(), static_cast<std::size_t>(pixelBytes));
    return ByteBuffer(std::move(file), fileBytes);
}

}  // namespace

ByteBuffer WebViewHost::CapturePageBitmap() {
    if (!view_) return {};
    // Hiding the body's overflow removes its scroll bars before the content is measured and
    // painted.
    wkeRunJS(view_, "document.body.style.overflow='hidden'");
    // The view's current size is read before any resize so that it can be restored afterwards.
    const int contentWidth = wkeGetContentWidth(view_);
    const int contentHeight = wkeGetContentHeight(view_);
    const int width = wkeGetWidth(view_);
    const int height = wkeGetHeight(view_);
    ByteBuffer bitmap;
    // When the content size does not fit a BMP, the view is never resized and the bitmap stays
    // empty. The overflow style is still set afterwards.
    if (BitmapFits(contentWidth, contentHeight)) {
        wkeResize(view_, contentWidth, contentHeight);
        bitmap = PaintBitmapFile(view_, contentWidth, contentHeight);
        // The view returns to its earlier size whether or not the painting produced a file.
        wkeResize(view_, width, height);
    }
    // Overflow is set to 'visible' after the capture, whatever value it had before.
    wkeRunJS(view_, "document.body.style.overflow='visible'");
    return bitmap;
}

void WebViewHost::GC(int intervalSeconds) { Forward(view_, wkeGC, intervalSeconds); }
// Device parameters pass unconverted. SetViewDpi uses the same engine call for the device pixel
// ratio.
void WebViewHost::SetDeviceParameter(const char* device, const char* paramText, int paramInt, float paramFloat) {
    Forward(view_, wkeSetDeviceParameter, device, paramText, paramInt, paramFloat);
}
void WebViewHost::AddPluginDirectory(const char* path) {
    if (view_) wkeAddPluginDirectory(view_, Units(text::TextToUtf16(path)));
}
void WebViewHost::AddPluginDirectoryW(BufferRef path) { Forward(view_, wkeAddPluginDirectory, path.units()); }
wkeExecState WebViewHost::GetGlobalExecByFrame(wkeWebFrameHandle frame) {
    return Forward(view_, wkeGetGlobalExecByFrame, frame);
}
void WebViewHost::InsertCSSByFrame(wkeWebFrameHandle frame, const char* css) {
    // The CSS is converted to UTF-8, as the script is in RunJsByFrame.
    if (view_) wkeInsertCSSByFrame(view_, frame, Utf8Of(text::TextToUtf8(css)));
}
void WebViewHost::SetResourceGc(int intervalSeconds) { Forward(view_, wkeSetResourceGc, intervalSeconds); }
// A null frame URL gives an empty text, as for the other copied results.
HostText WebViewHost::GetFrameUrl(wkeWebFrameHandle frame) { return Copied(Forward(view_, wkeGetFrameUrl, frame)); }
bool WebViewHost::IsProcessingUserGesture() { return Forward(view_, wkeIsProcessingUserGesture) != 0; }

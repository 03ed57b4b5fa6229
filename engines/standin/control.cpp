// The stand-in's own exports for tests, and what the exports share.
#include <cstring>

#include "engines/standin/calls.h"
#include "engines/standin/preview.h"
#include "engines/standin/standin.h"

namespace standin {

namespace {

std::string Quoted(const char* prefix, const std::string& text) {
    std::string result = prefix;
    result += '"';
    result += text;
    result += '"';
    return result;
}

}  // namespace

std::string Quote(const char* text) { return text ? Quoted("", text) : "null"; }

std::string Quote(const wchar_t* text) { return text ? Quoted("L", Utf16ToUtf8(text)) : "null"; }

// Each byte gives two lowercase hex digits, high nibble first; for example, the byte 0x3A becomes
// "3a".
std::string Hex(const void* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string result;
    result.reserve(2 * size);
    for (std::size_t i = 0; i < size; ++i) {
        const BYTE byte = static_cast<const BYTE*>(bytes)[i];
        result += digits[byte >> 4];
        result += digits[byte & 15];
    }
    return result;
}

// There is one slot per function name. The next text kept for the same function overwrites it,
// which ends the life of the pointer returned before.
const char* Keep(const char* function, std::string text) {
    static std::map<std::string, std::string> kept;
    std::string& slot = kept[function];
    slot = std::move(text);
    return slot.c_str();
}

// This is the wide twin of the slot above. It has its own map, so a narrow and a wide answer of
// the same function do not overwrite each other.
const wchar_t* Keep(const char* function, std::wstring text) {
    static std::map<std::string, std::wstring> kept;
    std::wstring& slot = kept[function];
    slot = std::move(text);
    return slot.c_str();
}

// Unknown views are skipped. An unknown event name gives -1, which ViewState::Subscribe ignores.
void Subscribe(const char* event, wkeWebView view, wkeCallback routine, void* param) {
    if (View* v = Find(view)) v->Subscribe(EventIndex(event), routine, param);
}

namespace {

using Word = std::uintptr_t;

// Calls a routine with the C convention and `count` pointer-sized arguments.
std::int64_t CallRoutine(wkeCallback routine, const Word* a, int count) {
    // Each case casts the routine to exactly count Word parameters, so count must be the event's
    // argument count from kEvents. Counts outside 2 to 7 call nothing and give 0.
    switch (count) {
        case 2: return reinterpret_cast<std::int64_t(WKE_CALL*)(Word, Word)>(routine)(a[0], a[1]);
        case 3: return reinterpret_cast<std::int64_t(WKE_CALL*)(Word, Word, Word)>(routine)(a[0], a[1], a[2]);
        case 4:
            return reinterpret_cast<std::int64_t(WKE_CALL*)(Word, Word, Word, Word)>(routine)(a[0], a[1], a[2], a[3]);
        case 5:
            return reinterpret_cast<std::int64_t(WKE_CALL*)(Word, Word, Word, Word, Word)>(routine)(a[0], a[1], a[2],
                                                                                                    a[3], a[4]);
        case 6:
            return reinterpret_cast<std::int64_t(WKE_CALL*)(Word, Word, Word, Word, Word, Word)>(routine)(
                a[0], a[1], a[2], a[3], a[4], a[5]);
        case 7:
            return reinterpret_cast<std::int64_t(WKE_CALL*)(Word, Word, Word, Word, Word, Word, Word)>(routine)(
                a[0], a[1], a[2], a[3], a[4], a[5], a[6]);
    }
    return 0;
}

Word WordOf(const void* pointer) { return reinterpret_cast<Word>(pointer); }

}  // namespace
}  // namespace standin

using namespace standin;

extern "C" {

int WKE_CALL standinLogSize() { return static_cast<int>(Log().size()); }

// Returns null for any index outside the log, so callers can loop until null.
const char* WKE_CALL standinLogEntry(int index) {
    return index >= 0 && index < standinLogSize() ? Log()[static_cast<std::size_t>(index)].c_str() : nullptr;
}

void WKE_CALL standinClearLog() { ClearLog(); }

void WKE_CALL standinSetLogging(bool enabled) { SetLogging(enabled); }

void WKE_CALL standinSetAnswer(const char* function, const char* value) { SetAnswer(function, value); }

void WKE_CALL standinClearAnswers() { ClearAnswers(); }

// Only clears the flag that wkeIsInitialize reports when no answer is scripted. Views, answers and
// the log stay.
void WKE_CALL standinResetEngine() { g_initialized = false; }

int WKE_CALL standinViewCount() { return ViewCount(); }

void WKE_CALL standinSetPreview(bool enabled) { SetPreviewEnabled(enabled); }

void* WKE_CALL standinViewBits(wkeWebView view) {
    View* v = Find(view);
    return v ? v->image.bits() : nullptr;
}

// Writes the subscription's user value through param when one is given. Returns null for an
// unknown view or event, and for an event never subscribed.
wkeCallback WKE_CALL standinSubscription(wkeWebView view, const char* event, void** param) {
    View* v = Find(view);
    const int index = event ? EventIndex(event) : -1;
    if (!v || index < 0) return nullptr;
    if (param) *param = v->subscriptions[index].param;
    return v->subscriptions[index].routine;
}

// Calls the routine as the engine would: the view and the user value first, then the extra words.
// extraCount must make up the event's argument count exactly; for example, an event of 4 arguments
// takes 2 extra words. Any mismatch, a missing extra array, or no subscribed routine returns 0
// without calling anything.
std::int64_t WKE_CALL standinFire(wkeWebView view, const char* event, const std::uintptr_t* extra, int extraCount) {
    View* v = Find(view);
    const int index = event ? EventIndex(event) : -1;
    if (!v || index < 0 || extraCount != kEvents[index].arguments - 2 || (extraCount > 0 && !extra)) return 0;
    const Subscription& subscription = v->subscriptions[index];
    if (!subscription.routine) return 0;
    // Seven slots cover the largest count CallRoutine handles, and the first two are always the
    // view and the subscription's value.
    Word arguments[7] = {WordOf(view), WordOf(subscription.param)};
    for (int i = 0; i < extraCount; ++i) arguments[2 + i] = extra[i];
    return CallRoutine(subscription.routine, arguments, kEvents[index].arguments);
}

// Returns false when the view is unknown or has no paint subscription. It returns true once the
// event is fired, whatever the routine answers.
bool WKE_CALL standinPaintFrame(wkeWebView view, int x, int y, int cx, int cy) {
    View* v = Find(view);
    const int index = EventIndex("wkeOnPaintUpdated");
    if (!v || !v->subscriptions[index].routine) return false;
    // Flushes GDI so everything drawn through the DC is in the bits before the host reads them in
    // its routine.
    GdiFlush();
    // The five extra words are the image's DC followed by the dirty rectangle, in that order.
    const Word extra[] = {WordOf(v->image.dc()), static_cast<Word>(x), static_cast<Word>(y), static_cast<Word>(cx),
                          static_cast<Word>(cy)};
    standinFire(view, "wkeOnPaintUpdated", extra, 5);
    return true;
}

}  // extern "C"

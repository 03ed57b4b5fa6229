// Callback thunks, executed for real: the engine side calls with the C convention, the routine
// is __stdcall (on x86-64 both are the one calling convention of the machine).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/test_support.h"
#include "webview/internal.h"

namespace {

// One argument slot of the engine: a pointer-sized word.
using Word = std::uintptr_t;

// Arguments of the most recent routine call, in order; each call replaces the whole vector rather
// than appending to it.
std::vector<Word> g_received;

// Argument i (1-based) fills its whole word.
Word Argument(int i) { return FullWord(static_cast<std::uint32_t>(i)); }

// Records its seven arguments and returns a result with both 32-bit halves non-zero, so a result
// cut to its lower half would fail the comparison with 0x123456789ABCDEF0.
std::int64_t __stdcall SevenArguments(Word a, Word b, Word c, Word d, Word e, Word f, Word g) {
    g_received = {a, b, c, d, e, f, g};
    return (static_cast<std::int64_t>(0x12345678) << 32) | 0x9ABCDEF0u;
}

// Records both arguments and returns their sum: 40 and 2 from CallTwo give 42.
Word __stdcall TwoArguments(Word a, Word b) {
    g_received = {a, b};
    return a + b;
}

// Calls the thunk as the engine does and measures the stack pointer around the call.
__attribute__((noinline)) std::intptr_t CallSeven(wkeCallback thunk, std::int64_t* result) {
    // StackPointer is inlined here, so the difference is 0 only when the thunk and routine
    // together leave the stack where this C-convention caller expects it.
    const std::intptr_t before = StackPointer();
    *result = reinterpret_cast<std::int64_t(__cdecl*)(Word, Word, Word, Word, Word, Word, Word)>(thunk)(
        Argument(1), Argument(2), Argument(3), Argument(4), Argument(5), Argument(6), Argument(7));
    return StackPointer() - before;
}

// Same measurement for the two-argument thunk, with arguments that fit in 32 bits.
__attribute__((noinline)) std::intptr_t CallTwo(wkeCallback thunk, Word* result) {
    const std::intptr_t before = StackPointer();
    *result = reinterpret_cast<Word(__cdecl*)(Word, Word)>(thunk)(40, 2);
    return StackPointer() - before;
}

// Copies the first `size` bytes of the thunk's code; reading them needs the thunk's page to be
// readable, which the protection test checks.
std::vector<BYTE> Code(wkeCallback thunk, int size) {
    const BYTE* bytes = static_cast<const BYTE*>(thunk);
    return std::vector<BYTE>(bytes, bytes + size);
}

// Appends the lowest `bytes` bytes of `value` in little-endian order: 0x0102 with 2 bytes appends
// 0x02 then 0x01.
void Append(std::vector<BYTE>& code, std::uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) code.push_back(static_cast<BYTE>(value >> (8 * i)));
}

#if defined(__x86_64__)

// On x86-64 the size does not depend on the count: two bytes, the 8-byte routine address and two
// more bytes make 12.
TEST(CallbackThunk, HasOneSizeForAnyArguments) {
    for (int n : {0, 2, 7}) EXPECT_EQ(webview::ThunkSize(n), 12) << n << " arguments";
}

// mov rax, routine; jmp rax: the engine's registers, stack and return address reach the routine.
TEST(CallbackThunk, IsExactlyAJumpToTheRoutine) {
    for (int n : {0, 2, 7}) {
        // TwoArguments only supplies an address here; the thunk is never called in this test.
        wkeCallback thunk = webview::MakeCallbackThunk(reinterpret_cast<const void*>(TwoArguments), n);
        ASSERT_NE(thunk, nullptr);
        std::vector<BYTE> expected = {0x48, 0xB8};
        Append(expected, reinterpret_cast<std::uintptr_t>(TwoArguments), 8);
        for (BYTE b : {0xFF, 0xE0}) expected.push_back(b);
        // Ties ThunkSize to the bytes actually written, so a change to one without the other fails
        // here.
        EXPECT_EQ(static_cast<int>(expected.size()), webview::ThunkSize(n));
        EXPECT_EQ(Code(thunk, webview::ThunkSize(n)), expected) << n << " arguments";
        webview::FreeCallbackThunk(thunk);
    }
}

#else

// Twelve fixed bytes plus six per argument: 12 + 6*2 = 24, and 12 + 6*7 = 54.
TEST(CallbackThunk, HasTheSizeOfItsArguments) {
    EXPECT_EQ(webview::ThunkSize(2), 24);
    EXPECT_EQ(webview::ThunkSize(7), 54);
}

TEST(CallbackThunk, IsExactlyTheDocumentedCode) {
    for (int n : {0, 2, 7}) {
        wkeCallback thunk = webview::MakeCallbackThunk(reinterpret_cast<const void*>(TwoArguments), n);
        ASSERT_NE(thunk, nullptr);
        // Layout: four bytes with the routine's 32-bit address as the last four of them, then six
        // bytes per argument, then four closing bytes.
        std::vector<BYTE> expected = {0x55, 0x8B, 0xEC, 0xB8};
        Append(expected, reinterpret_cast<std::uintptr_t>(TwoArguments), 4);
        for (int i = 1; i <= n; ++i) {
            expected.push_back(0xFF);
            expected.push_back(0xB5);
            // Each argument's 4-byte offset is 4*(n-i+1)+4; for n = 2 the offsets are 12 and then
            // 8, so the highest argument comes first.
            Append(expected, static_cast<std::uint64_t>(4 * (n - i + 1) + 4), 4);
        }
        for (BYTE b : {0xFF, 0xD0, 0x5D, 0xC3}) expected.push_back(b);
        EXPECT_EQ(static_cast<int>(expected.size()), webview::ThunkSize(n));
        EXPECT_EQ(Code(thunk, webview::ThunkSize(n)), expected) << n << " arguments";
        webview::FreeCallbackThunk(thunk);
    }
}

#endif

// Both counts out of range give nullptr, so there is nothing to free.
TEST(CallbackThunk, RefusesAnArgumentCountOutOfRange) {
    EXPECT_EQ(webview::MakeCallbackThunk(reinterpret_cast<const void*>(TwoArguments), -1), nullptr);
    EXPECT_EQ(webview::MakeCallbackThunk(reinterpret_cast<const void*>(TwoArguments), webview::kMaxThunkArguments + 1),
              nullptr);
}

// Checks the protection the page ends with after the code has been written into it.
TEST(CallbackThunk, IsExecutableButNotWritable) {
    wkeCallback thunk = webview::MakeCallbackThunk(reinterpret_cast<const void*>(TwoArguments), 2);
    ASSERT_NE(thunk, nullptr);
    MEMORY_BASIC_INFORMATION memory{};
    ASSERT_NE(VirtualQuery(thunk, &memory, sizeof memory), 0u);
    EXPECT_EQ(memory.Protect, static_cast<DWORD>(PAGE_EXECUTE_READ));
    webview::FreeCallbackThunk(thunk);
}

TEST(CallbackThunk, PassesSevenArgumentsInOrderAndA64BitResultWithTheStackBalanced) {
    wkeCallback thunk = webview::MakeCallbackThunk(reinterpret_cast<const void*>(SevenArguments), 7);
    ASSERT_NE(thunk, nullptr);
    std::int64_t result = 0;
    // Zero means the stack pointer is the same before and after the call.
    EXPECT_EQ(CallSeven(thunk, &result), 0);
    EXPECT_EQ(g_received, (std::vector<Word>{Argument(1), Argument(2), Argument(3), Argument(4), Argument(5),
                                             Argument(6), Argument(7)}));
    EXPECT_EQ(result, 0x123456789ABCDEF0);
    webview::FreeCallbackThunk(thunk);
}

TEST(CallbackThunk, PassesTwoArgumentsAndA32BitResultWithTheStackBalanced) {
    wkeCallback thunk = webview::MakeCallbackThunk(reinterpret_cast<const void*>(TwoArguments), 2);
    ASSERT_NE(thunk, nullptr);
    Word result = 0;
    // ASSERT stops at the first call that leaves the stack unbalanced, so all 1000 reuses of one
    // thunk must balance.
    for (int i = 0; i < 1000; ++i) ASSERT_EQ(CallTwo(thunk, &result), 0);
    EXPECT_EQ(g_received, (std::vector<Word>{40, 2}));
    EXPECT_EQ(result, 42u);
    webview::FreeCallbackThunk(thunk);
}

}  // namespace

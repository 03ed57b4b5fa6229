// Small owners of Win32 handles and heap blocks, so that every path releases what it took.
#pragma once

#include <windows.h>
#include <objbase.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

// Owns a value of T and closes it with Close unless it is Invalid.
template <typename T, auto Close, T Invalid = T{}>
class unique_any {
public:
    unique_any() = default;
    explicit unique_any(T value) : value_(value) {}
    unique_any(const unique_any&) = delete;
    unique_any& operator=(const unique_any&) = delete;
    unique_any(unique_any&& other) noexcept : value_(other.release()) {}
    unique_any& operator=(unique_any&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    ~unique_any() { reset(); }

    T get() const { return value_; }
    explicit operator bool() const { return value_ != Invalid; }

    T release() { return std::exchange(value_, Invalid); }
    void reset(T value = Invalid) {
        if (value_ != Invalid) Close(value_);
        value_ = value;
    }

private:
    T value_ = Invalid;
};

namespace handles_detail {
inline void FreeOnProcessHeap(void* block) { HeapFree(GetProcessHeap(), 0, block); }
inline void DeleteGdiObject(HGDIOBJ object) { DeleteObject(object); }
}  // namespace handles_detail

using Handle = unique_any<HANDLE, CloseHandle>;
using Window = unique_any<HWND, DestroyWindow>;
using EnvironmentStrings = unique_any<LPWCH, FreeEnvironmentStringsW>;
using HeapBlock = unique_any<void*, handles_detail::FreeOnProcessHeap>;
using GdiObject = unique_any<HGDIOBJ, handles_detail::DeleteGdiObject>;
using MemoryDC = unique_any<HDC, DeleteDC>;
using Menu = unique_any<HMENU, DestroyMenu>;
using Icon = unique_any<HICON, DestroyIcon>;
using RegistryKey = unique_any<HKEY, RegCloseKey>;

// A zero-filled block of the process heap; empty when the allocation fails.
inline HeapBlock AllocateZeroed(std::size_t bytes) {
    return HeapBlock(HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, bytes));
}

// The process and thread handles CreateProcess hands out, closed together.
struct ProcessHandles {
    ProcessHandles() = default;
    explicit ProcessHandles(const PROCESS_INFORMATION& started) : process(started.hProcess), thread(started.hThread) {}
    Handle process;
    Handle thread;
};

// A window's device context from GetDC, released to its window.
class WindowDC {
public:
    explicit WindowDC(HWND window) : window_(window), dc_(GetDC(window)) {}
    WindowDC(const WindowDC&) = delete;
    WindowDC& operator=(const WindowDC&) = delete;
    ~WindowDC() {
        if (dc_) ReleaseDC(window_, dc_);
    }
    HDC get() const { return dc_; }

private:
    HWND window_;
    HDC dc_;
};

// A global memory block locked for reading or writing, unlocked on scope exit.
template <typename T>
class LockedGlobal {
public:
    explicit LockedGlobal(HGLOBAL memory)
        : memory_(memory), at_(memory ? static_cast<T*>(GlobalLock(memory)) : nullptr) {}
    LockedGlobal(const LockedGlobal&) = delete;
    LockedGlobal& operator=(const LockedGlobal&) = delete;
    ~LockedGlobal() {
        if (at_) GlobalUnlock(memory_);
    }
    T* get() const { return at_; }
    std::size_t bytes() const { return at_ ? GlobalSize(memory_) : 0; }

private:
    HGLOBAL memory_;
    T* at_;
};

// COM on this thread for the scope, if it could be initialized (it may already have been).
class ComApartment {
public:
    explicit ComApartment(DWORD model) : initialized_(SUCCEEDED(CoInitializeEx(nullptr, model))) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (initialized_) CoUninitialize();
    }

private:
    bool initialized_;
};

// BeginPaint and EndPaint around one WM_PAINT.
class PaintDC {
public:
    explicit PaintDC(HWND window) : window_(window) { dc_ = BeginPaint(window, &paint_); }
    PaintDC(const PaintDC&) = delete;
    PaintDC& operator=(const PaintDC&) = delete;
    ~PaintDC() { EndPaint(window_, &paint_); }
    HDC get() const { return dc_; }
    const RECT& updateRect() const { return paint_.rcPaint; }

private:
    HWND window_;
    PAINTSTRUCT paint_{};
    HDC dc_;
};

// An object selected into a device context, the previous one selected back on scope exit.
class SelectedObject {
public:
    SelectedObject(HDC dc, HGDIOBJ object) : dc_(dc), previous_(SelectObject(dc, object)) {}
    SelectedObject(const SelectedObject&) = delete;
    SelectedObject& operator=(const SelectedObject&) = delete;
    ~SelectedObject() {
        if (previous_ && previous_ != HGDI_ERROR) SelectObject(dc_, previous_);
    }

private:
    HDC dc_;
    HGDIOBJ previous_;
};

// A COM interface, released on scope exit.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr&) = delete;
    ComPtr& operator=(const ComPtr&) = delete;
    ComPtr(ComPtr&& other) noexcept : pointer_(std::exchange(other.pointer_, nullptr)) {}
    ComPtr& operator=(ComPtr&& other) noexcept {
        if (this != &other) {
            if (pointer_) pointer_->Release();
            pointer_ = std::exchange(other.pointer_, nullptr);
        }
        return *this;
    }
    ~ComPtr() {
        if (pointer_) pointer_->Release();
    }
    // For a function that hands out an interface; releases the one held first.
    T** out() {
        if (pointer_) pointer_->Release();
        pointer_ = nullptr;
        return &pointer_;
    }
    T* operator->() const { return pointer_; }
    T* get() const { return pointer_; }
    explicit operator bool() const { return pointer_ != nullptr; }

private:
    T* pointer_ = nullptr;
};

// A list of plain values on the process heap that grows as needed. Append answers false when the
// memory for one more is not there, so a caller can fail in the open instead of dropping it.
template <typename T>
class HeapArray {
    static_assert(std::is_trivially_copyable_v<T>, "items are moved as bytes");

public:
    HeapArray() = default;
    HeapArray(const HeapArray&) = delete;
    HeapArray& operator=(const HeapArray&) = delete;
    ~HeapArray() {
        if (items_) HeapFree(GetProcessHeap(), 0, items_);
    }

    bool Append(const T& item) {
        if (count_ == capacity_ && !Grow()) return false;
        items_[count_++] = item;
        return true;
    }
    // Keeps the order of the others.
    void RemoveAt(std::size_t index) {
        std::memmove(items_ + index, items_ + index + 1, (count_ - index - 1) * sizeof(T));
        --count_;
    }
    void Clear() { count_ = 0; }

    std::size_t size() const { return count_; }
    T& operator[](std::size_t index) { return items_[index]; }
    const T& operator[](std::size_t index) const { return items_[index]; }
    T* begin() { return items_; }
    T* end() { return items_ + count_; }

private:
    bool Grow() {
        constexpr std::size_t kFirstCapacity = 8;
        const std::size_t capacity = capacity_ ? 2 * capacity_ : kFirstCapacity;
        if (capacity > SIZE_MAX / sizeof(T)) return false;
        void* grown = items_ ? HeapReAlloc(GetProcessHeap(), 0, items_, capacity * sizeof(T))
                             : HeapAlloc(GetProcessHeap(), 0, capacity * sizeof(T));
        if (!grown) return false;
        items_ = static_cast<T*>(grown);
        capacity_ = capacity;
        return true;
    }

    T* items_ = nullptr;
    std::size_t count_ = 0;
    std::size_t capacity_ = 0;
};

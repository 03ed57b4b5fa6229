// Native stand-in for the few Win32 names engine/handles.h and the browser link's transport
// declare, so that the transport's framing builds with clang's fuzzer on the build machine. The
// fuzz targets give the transport a stream of their own: the Windows calls behind the pipe and
// socket streams are never reached, and abort if they are.
#pragma once

#include <cstdint>
#include <cstdlib>

using BOOL = int;
using BYTE = unsigned char;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using HANDLE = void*;
using HGLOBAL = void*;
using HRESULT = std::int32_t;
using HGDIOBJ = void*;
using HDC = struct HDC__*;
using HMENU = struct HMENU__*;
using HICON = struct HICON__*;
using HKEY = struct HKEY__*;
using HWND = struct HWND__*;
using LONG = std::int32_t;
using LPWCH = wchar_t*;
struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
struct RECT {
    LONG left, top, right, bottom;
};
struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
};
#define HEAP_ZERO_MEMORY 0x8
#define HGDI_ERROR (reinterpret_cast<HGDIOBJ>(-1))
#define MAKEWORD(low, high) static_cast<WORD>((low) | (high) << 8)
#define SUCCEEDED(result) ((result) >= 0)

[[noreturn]] inline void ShimUnreached() { std::abort(); }
inline HANDLE GetProcessHeap() { ShimUnreached(); }
inline void* HeapAlloc(HANDLE, DWORD, std::size_t) { ShimUnreached(); }
inline void* HeapReAlloc(HANDLE, DWORD, void*, std::size_t) { ShimUnreached(); }
inline BOOL HeapFree(HANDLE, DWORD, void*) { ShimUnreached(); }
inline BOOL DeleteObject(HGDIOBJ) { ShimUnreached(); }
inline BOOL DeleteDC(HDC) { ShimUnreached(); }
inline BOOL DestroyMenu(HMENU) { ShimUnreached(); }
inline BOOL DestroyIcon(HICON) { ShimUnreached(); }
inline LONG RegCloseKey(HKEY) { ShimUnreached(); }
inline HDC GetDC(HWND) { ShimUnreached(); }
inline int ReleaseDC(HWND, HDC) { ShimUnreached(); }
inline HDC BeginPaint(HWND, PAINTSTRUCT*) { ShimUnreached(); }
inline BOOL EndPaint(HWND, const PAINTSTRUCT*) { ShimUnreached(); }
inline HGDIOBJ SelectObject(HDC, HGDIOBJ) { ShimUnreached(); }
inline BOOL CloseHandle(HANDLE) { ShimUnreached(); }
inline BOOL DestroyWindow(HWND) { ShimUnreached(); }
inline BOOL FreeEnvironmentStringsW(LPWCH) { ShimUnreached(); }
inline BOOL TerminateJobObject(HANDLE, unsigned) { ShimUnreached(); }
inline BOOL ReadFile(HANDLE, void*, DWORD, DWORD*, void*) { ShimUnreached(); }
inline BOOL WriteFile(HANDLE, const void*, DWORD, DWORD*, void*) { ShimUnreached(); }
inline void* GlobalLock(HGLOBAL) { ShimUnreached(); }
inline BOOL GlobalUnlock(HGLOBAL) { ShimUnreached(); }
inline std::size_t GlobalSize(HGLOBAL) { ShimUnreached(); }

// What the Windows stand-in for the browser and its tests agree on: the variables that steer it
// and the colour of its frames.
#pragma once

#include <windows.h>

// The file the stand-in appends one line to at each start: "pid=<its id>" and its verdicts on
// its command line and handles.
constexpr wchar_t kRecordVariable[] = L"QUILLORA_STANDIN_BROWSER_RECORD";
// kHangMode: it answers nothing more once it has sent its first frame.
constexpr wchar_t kModeVariable[] = L"QUILLORA_STANDIN_BROWSER_MODE";
constexpr wchar_t kHangMode[] = L"hang";
// "<handle>:<process id>": an inheritable handle of the process that starts the browser, to that
// process; the stand-in says whether it got it too.
constexpr wchar_t kForeignHandleVariable[] = L"QUILLORA_STANDIN_BROWSER_FOREIGN";

constexpr wchar_t kStandinProgram[] = L"standin_browser.exe";

// Each stand-in's frames are of one opaque colour of its own: the multiplier is odd, so process
// ids below 2^24 give different colours.
inline COLORREF FrameColour(DWORD processId) { return (processId * 2654435761u) & 0xFFFFFFu; }

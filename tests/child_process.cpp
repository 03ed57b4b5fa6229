/*
 * Runs a child with its standard output and error joined into one inherited pipe, then polls every
 * 50 ms until it exits or the deadline passes. Each pass dispatches the caller's messages, drains
 * the pipe without blocking, and answers the child's first visible dialog with OK after gathering
 * its static text. On the deadline the child is terminated and `finished` stays false.
 */
#include "tests/child_process.h"

#include <vector>

#include "engine/handles.h"

namespace {

// What EnumWindows carries: the child's process id in, and the first matching window out (null
// when none matched).
struct BoxSearch {
    DWORD processId;
    HWND box;
};

BOOL CALLBACK FindMessageBox(HWND window, LPARAM context) {
    auto* search = reinterpret_cast<BoxSearch*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    wchar_t className[16] = {};
    GetClassNameW(window, className, 16);
    // "#32770" is the system dialog class; returning FALSE stops the enumeration at the first
    // match.
    if (owner == search->processId && lstrcmpW(className, L"#32770") == 0 && IsWindowVisible(window)) {
        search->box = window;
        return FALSE;
    }
    return TRUE;
}

BOOL CALLBACK CollectStaticText(HWND child, LPARAM context) {
    wchar_t className[16] = {};
    GetClassNameW(child, className, 16);
    // Each Static child's text is appended with no separator between them, at most 1023 characters
    // each.
    if (lstrcmpiW(className, L"Static") != 0) return TRUE;
    char text[1024] = {};
    GetWindowTextA(child, text, sizeof text);
    *reinterpret_cast<std::string*>(context) += text;
    return TRUE;
}

void DrainPipe(HANDLE pipe, std::string& output) {
    DWORD available = 0;
    // Reads only what PeekNamedPipe reports as waiting, so it never blocks on a child that writes
    // nothing. Carriage returns are dropped so lines end with \n.
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
        char buffer[4096];
        DWORD read = 0;
        if (!ReadFile(pipe, buffer, available < sizeof buffer ? available : sizeof buffer, &read, nullptr) || !read)
            return;
        for (DWORD i = 0; i < read; ++i)
            if (buffer[i] != '\r') output += buffer[i];
    }
}

}  // namespace

std::wstring ProgramDirectory() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring directory(path, length);
    // With no backslash, npos + 1 wraps to 0 and the result is empty.
    return directory.substr(0, directory.find_last_of(L'\\') + 1);
}

ChildRun RunChild(const std::wstring& program, const std::wstring& arguments, const std::wstring& directory,
                  DWORD timeoutMs) {
    ChildRun run;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
    Handle reader(readEnd);
    Handle writer(writeEnd);
    // Only the write end is inherited; the read end stays the caller's.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    std::vector<wchar_t> mutableCommandLine(commandLine.begin(), commandLine.end());
    mutableCommandLine.push_back(L'\0');
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), mutableCommandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        directory.c_str(), &startup, &process))
        return run;
    Handle processHandle(process.hProcess);
    Handle threadHandle(process.hThread);
    // Closes the caller's copy of the write end once the child holds its own.
    writer.reset();

    // Unsigned subtraction of tick counts stays correct across GetTickCount's wraparound.
    const DWORD start = GetTickCount();
    bool boxAnswered = false;
    // The caller's windows answer meanwhile: the child may send them messages (a screen reader's
    // client does).
    while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 50, QS_ALLINPUT) != WAIT_OBJECT_0) {
        for (MSG message; PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        DrainPipe(readEnd, run.output);
        // Only the first box is answered; later ones are left open.
        if (!boxAnswered) {
            BoxSearch search{process.dwProcessId, nullptr};
            EnumWindows(FindMessageBox, reinterpret_cast<LPARAM>(&search));
            if (search.box) {
                EnumChildWindows(search.box, CollectStaticText, reinterpret_cast<LPARAM>(&run.messageBoxText));
                PostMessageW(search.box, WM_COMMAND, IDOK, 0);
                boxAnswered = true;
            }
        }
        if (GetTickCount() - start > timeoutMs) {
            TerminateProcess(process.hProcess, 1);
            // Waits for the terminated child to end so its last output can still be drained.
            WaitForSingleObject(process.hProcess, INFINITE);
            DrainPipe(readEnd, run.output);
            return run;
        }
    }
    // Catches output written between the last poll and the exit.
    DrainPipe(readEnd, run.output);
    GetExitCodeProcess(process.hProcess, &run.exitCode);
    run.finished = true;
    return run;
}

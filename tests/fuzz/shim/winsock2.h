// Native stand-in for the Winsock names the browser link's transport declares (see windows.h).
#pragma once

#include "windows.h"

using SOCKET = std::uintptr_t;
constexpr SOCKET INVALID_SOCKET = ~SOCKET{0};
constexpr int SD_BOTH = 2;
struct WSADATA {
    WORD wVersion;
};
inline int WSAStartup(WORD, WSADATA*) { ShimUnreached(); }
inline int WSACleanup() { ShimUnreached(); }
inline int closesocket(SOCKET) { ShimUnreached(); }
inline int recv(SOCKET, char*, int, int) { ShimUnreached(); }
inline int send(SOCKET, const char*, int, int) { ShimUnreached(); }
inline int shutdown(SOCKET, int) { ShimUnreached(); }

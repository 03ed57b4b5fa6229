// Winsock's pieces that the link, the developer tools' bridge and the tests share: an owned socket,
// Winsock started for an owner's life, a send of every byte, and a listener on the loopback.
#pragma once

#include <windows.h>
#include <winsock2.h>

#include <algorithm>
#include <cstddef>

#include "engine/handles.h"

namespace browser {

using Socket = unique_any<SOCKET, closesocket, INVALID_SOCKET>;

// Winsock, started once by its owner and cleaned up with it.
class Winsock {
public:
    Winsock() = default;
    Winsock(const Winsock&) = delete;
    Winsock& operator=(const Winsock&) = delete;
    ~Winsock() {
        if (started_) WSACleanup();
    }
    bool Start() {
        WSADATA data;
        started_ = started_ || WSAStartup(MAKEWORD(2, 2), &data) == 0;
        return started_;
    }

private:
    bool started_ = false;
};

// Sends every byte, in pieces a send takes at once; false once the connection fails.
inline bool SendAll(SOCKET socket, const void* data, std::size_t size) {
    constexpr std::size_t kPieceBytes = 64 * 1024;
    const char* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const int sent = send(socket, bytes, static_cast<int>(std::min(size, kPieceBytes)), 0);
        if (sent <= 0) return false;
        bytes += sent;
        size -= static_cast<std::size_t>(sent);
    }
    return true;
}

// A socket listening on the loopback at a port the system chose; no socket when none could be made.
struct Listener {
    Socket socket;
    unsigned short port = 0;
};
Listener ListenOnLoopback(int backlog);

}  // namespace browser

// Two connected loopback sockets: the engine's end and the test's, which plays the other side.
#pragma once

#include <winsock2.h>

#include "engines/browser/sockets.h"

namespace browser {

struct SocketPair {
    Socket engineEnd;
    Socket otherEnd;
};

inline SocketPair ConnectedPair() {
    const Listener listener = ListenOnLoopback(1);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(listener.port);
    SocketPair pair;
    pair.engineEnd.reset(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    connect(pair.engineEnd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address);
    pair.otherEnd.reset(accept(listener.socket.get(), nullptr, nullptr));
    return pair;
}

}  // namespace browser

#include "engines/browser/sockets.h"

namespace browser {

Listener ListenOnLoopback(int backlog) {
    Listener listener{Socket(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP))};
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof address;
    // Any step that fails answers an empty Listener, and the Socket closes what was opened.
    if (!listener.socket || bind(listener.socket.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener.socket.get(), backlog) != 0 ||
        getsockname(listener.socket.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return {};
    // getsockname gives the port in network byte order.
    listener.port = ntohs(address.sin_port);
    return listener;
}

}  // namespace browser

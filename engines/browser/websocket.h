// The server's end of one WebSocket (RFC 6455): read by one thread, written by any. Each message
// goes out whole, one at a time, and the socket is closed only when no send is under way: a send
// never reaches a socket closed under it, nor another socket given its handle since.
#pragma once

#include <winsock2.h>

#include <mutex>
#include <string>

#include "engines/browser/sockets.h"

namespace browser {

class WebSocketEnd {
public:
    // A connection that asked for the upgrade.
    explicit WebSocketEnd(Socket socket) : socket_(std::move(socket)) {}
    WebSocketEnd(const WebSocketEnd&) = delete;
    WebSocketEnd& operator=(const WebSocketEnd&) = delete;
    ~WebSocketEnd() { Close(); }

    // Answers the upgrade to the client's Sec-WebSocket-Key; false when it could not.
    bool Accept(const std::string& key);
    // The reader's: the next whole message, pings answered on the way; false once the connection
    // ended, closed, or broke the protocol's rules.
    bool Read(std::string& message);
    // One text message; false once the connection is gone (a failed send ends it).
    bool Send(const std::string& text);
    // Ends the connection from any thread: a send under way returns at once, and the other end is
    // told (a read returns when it closes).
    void ShutDown();
    // The reader's, once it reads no more: closes the socket once no send is under way; sends
    // after it do nothing.
    void Close();

private:
    enum Opcode : unsigned char { kContinuation = 0, kText = 1, kBinary = 2, kClose = 8, kPing = 9, kPong = 10 };
    bool SendFrame(Opcode opcode, const std::string& payload);

    std::mutex sendLock_;    // held by a send for its whole message, and by Close
    std::mutex socketLock_;  // held while the socket is shut down or closed (after sendLock_)
    Socket socket_;
};

}  // namespace browser

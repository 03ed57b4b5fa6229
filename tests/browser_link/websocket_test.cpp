// The developer tools' WebSocket as the engine serves it: messages from any thread go out whole,
// and its socket is never closed under a send (a send on a closed handle reaches whichever socket
// the system gave that handle next).
#include <windows.h>
#include <gtest/gtest.h>
#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "engines/browser/websocket.h"
#include "tests/browser_link/socket_pair.h"

namespace browser {
namespace {

// Far more than the loopback holds on its way: a send of it waits for its reader.
constexpr std::size_t kLargeMessage = 32u << 20;

bool Eventually(const std::function<bool()>& done) {
    const auto start = std::chrono::steady_clock::now();
    while (!done() && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return done();
}

bool Waiting(SOCKET socket) {
    u_long waiting = 0;
    return ioctlsocket(socket, FIONREAD, &waiting) == 0 && waiting > 0;
}

// Everything the other end receives until the connection ends.
std::string ReadToEnd(SOCKET socket) {
    std::string received;
    char buffer[1 << 16];
    for (int read; (read = recv(socket, buffer, sizeof buffer, 0)) > 0;) received.append(buffer, read);
    return received;
}

// A client's frame: masked, as a client's must be.
std::string ClientFrame(std::uint8_t opcode, const std::string& payload, bool last = true) {
    const std::uint8_t mask[4] = {0x12, 0x34, 0x56, 0x78};
    std::string frame(1, static_cast<char>((last ? 0x80 : 0) | opcode));
    frame += static_cast<char>(0x80 | payload.size());  // short payloads only
    frame.append(reinterpret_cast<const char*>(mask), sizeof mask);
    for (std::size_t i = 0; i < payload.size(); ++i) frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    return frame;
}

class WebSocket : public testing::Test {
protected:
    static void SetUpTestSuite() { winsock_.Start(); }
    static Winsock winsock_;
    SocketPair pair_ = ConnectedPair();
};
Winsock WebSocket::winsock_;

// The reader closes while the reader's thread of the browser is still sending a message the tools
// have not read: the close waits for it, the tools get it whole, and a send after the close does
// nothing.
TEST_F(WebSocket, AClosedSocketIsNeverUnderASend) {
    WebSocketEnd end(std::move(pair_.engineEnd));
    const std::string message(kLargeMessage, 'x');
    std::atomic<bool> sent{false};
    bool sentWhole = false;
    std::thread sender([&] {
        sentWhole = end.Send(message);
        sent = true;
    });
    ASSERT_TRUE(Eventually([&] { return Waiting(pair_.otherEnd.get()); }));
    ASSERT_FALSE(sent) << "the send should wait for the tools to read";
    bool sentBeforeClosed = false;
    std::thread closer([&] {
        end.Close();
        sentBeforeClosed = sent;
    });
    const std::string received = ReadToEnd(pair_.otherEnd.get());
    closer.join();
    sender.join();
    EXPECT_TRUE(sentWhole);
    EXPECT_TRUE(sentBeforeClosed);
    const std::size_t head = 10;  // opcode, 127, and an eight-byte length
    ASSERT_EQ(received.size(), head + message.size());
    EXPECT_EQ(static_cast<std::uint8_t>(received[0]), 0x81);
    EXPECT_TRUE(received.compare(head, std::string::npos, message) == 0);
    EXPECT_FALSE(end.Send("after"));
}

// The bridge closing from the view's thread ends a send to tools that stopped reading at once, and
// tells the tools, whose close then ends the reader.
TEST_F(WebSocket, AShutDownEndsASendAndTellsTheOtherEnd) {
    WebSocketEnd end(std::move(pair_.engineEnd));
    std::atomic<bool> sendEnded{false}, readEnded{false};
    std::thread sender([&] {
        EXPECT_FALSE(end.Send(std::string(kLargeMessage, 'x')));
        sendEnded = true;
    });
    std::thread reader([&] {
        std::string message;
        EXPECT_FALSE(end.Read(message));
        readEnded = true;
    });
    ASSERT_TRUE(Eventually([&] { return Waiting(pair_.otherEnd.get()); }));
    end.ShutDown();
    EXPECT_TRUE(Eventually([&] { return sendEnded.load(); }));
    EXPECT_LT(ReadToEnd(pair_.otherEnd.get()).size(), kLargeMessage);
    pair_.otherEnd.reset();
    EXPECT_TRUE(Eventually([&] { return readEnded.load(); }));
    sender.join();
    reader.join();
}

// A message in two frames with a ping between them: read whole, the ping answered with its pong.
// A frame that is not masked ends the connection.
TEST_F(WebSocket, PingsAreAnsweredAndFragmentsJoined) {
    WebSocketEnd end(std::move(pair_.engineEnd));
    const std::string frames = ClientFrame(1, "{\"id\":", false) + ClientFrame(9, "ping") + ClientFrame(0, "1}");
    ASSERT_TRUE(SendAll(pair_.otherEnd.get(), frames.data(), frames.size()));
    std::string message;
    ASSERT_TRUE(end.Read(message));
    EXPECT_EQ(message, "{\"id\":1}");
    char pong[6] = {};
    ASSERT_EQ(recv(pair_.otherEnd.get(), pong, sizeof pong, 0), 6);
    EXPECT_EQ(std::string(pong, 6), std::string("\x8a\x04ping", 6));

    const std::string unmasked = "\x81\x02{}";
    ASSERT_TRUE(SendAll(pair_.otherEnd.get(), unmasked.data(), unmasked.size()));
    EXPECT_FALSE(end.Read(message));
}

}  // namespace
}  // namespace browser

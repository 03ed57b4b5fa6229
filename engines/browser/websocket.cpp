/*
 * Serves one end of a WebSocket connection on an accepted socket. Accept answers the client's
 * upgrade with the key derived from its own, Read assembles a message from the client's masked
 * frames and answers pings along the way, and Send writes unmasked text frames. sendLock_ keeps
 * frames from interleaving; socketLock_ keeps a shutdown from racing Close, which resets the
 * socket.
 */
#include "engines/browser/websocket.h"

#include <bcrypt.h>

#include <cstdint>

#include "engines/browser/base64.h"

namespace browser {
namespace {

// The cap on an assembled message, counted across all of its fragments.
constexpr std::size_t kLongestMessage = 64u << 20;
constexpr char kWebSocketGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

void CloseAlgorithm(BCRYPT_ALG_HANDLE algorithm) { BCryptCloseAlgorithmProvider(algorithm, 0); }
using HashAlgorithm = unique_any<BCRYPT_ALG_HANDLE, CloseAlgorithm>;

// Sec-WebSocket-Accept for a client's key.
std::string AcceptKey(const std::string& key) {
    BCRYPT_ALG_HANDLE opened = nullptr;
    // A failure to open SHA-1 gives an empty key, which Accept treats as a refusal.
    if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&opened, BCRYPT_SHA1_ALGORITHM, nullptr, 0))) return {};
    const HashAlgorithm algorithm(opened);
    // The handshake's fixed suffix is appended to the client's key before hashing.
    std::string text = key + kWebSocketGuid;
    UCHAR digest[20];
    if (!BCRYPT_SUCCESS(BCryptHash(algorithm.get(), nullptr, 0, reinterpret_cast<PUCHAR>(text.data()),
                                   static_cast<ULONG>(text.size()), digest, sizeof digest)))
        return {};
    // The 20-byte digest encodes to 28 base64 characters.
    return EncodeBase64(digest, sizeof digest);
}

bool ReadAll(SOCKET socket, void* data, std::size_t size) {
    char* bytes = static_cast<char*>(data);
    while (size > 0) {
        // recv takes an int, so each read is capped at 1 MiB; a close (0) or an error fails the
        // whole read.
        const int read = recv(socket, bytes, static_cast<int>(std::min<std::size_t>(size, 1 << 20)), 0);
        if (read <= 0) return false;
        bytes += read;
        size -= static_cast<std::size_t>(read);
    }
    return true;
}

}  // namespace

bool WebSocketEnd::Accept(const std::string& key) {
    const std::string accept = AcceptKey(key);
    const std::string upgraded =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Accept: " +
        accept + "\r\n\r\n";
    std::lock_guard<std::mutex> sending(sendLock_);
    return !accept.empty() && socket_ && SendAll(socket_.get(), upgraded.data(), upgraded.size());
}

// The socket stays open while its reader reads: only the reader closes it.
bool WebSocketEnd::Read(std::string& message) {
    const SOCKET socket = socket_.get();
    message.clear();
    for (;;) {
        std::uint8_t head[2];
        if (!ReadAll(socket, head, sizeof head)) return false;
        // The top bit marks a message's final frame.
        const bool last = head[0] & 0x80;
        const auto opcode = static_cast<Opcode>(head[0] & 0x0F);
        if (!(head[1] & 0x80)) return false;  // a client's frames are masked
        std::uint64_t size = head[1] & 0x7F;
        // Length 126 announces 2 extra length bytes and 127 announces 8; for example, 126 followed
        // by 0x01 0x00 gives 256.
        const int extra = size == 126 ? 2 : size == 127 ? 8 : 0;
        if (extra) {
            std::uint8_t bytes[8];
            if (!ReadAll(socket, bytes, static_cast<std::size_t>(extra))) return false;
            size = 0;
            for (int i = 0; i < extra; ++i) size = size << 8 | bytes[i];
        }
        std::uint8_t mask[4];
        // The size is checked against what remains of the budget before anything is allocated.
        // With 60 MiB already assembled, a 5 MiB frame ends the read.
        if (size > kLongestMessage - message.size() || !ReadAll(socket, mask, sizeof mask)) return false;
        std::string payload(static_cast<std::size_t>(size), '\0');
        if (!ReadAll(socket, payload.data(), payload.size())) return false;
        // The payload is unmasked by XORing each byte with the mask byte at its position modulo 4.
        for (std::size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ mask[i % 4]);
        if (opcode == kClose) return false;
        // Control frames arriving between fragments are answered or skipped and never added to the
        // message.
        if (opcode == kPing) {
            if (!SendFrame(kPong, payload)) return false;
            continue;
        }
        if (opcode == kPong) continue;
        if (opcode != kText && opcode != kBinary && opcode != kContinuation) return false;
        message += payload;
        // A frame without the final bit leaves the loop reading the next fragment.
        if (last) return true;
    }
}

bool WebSocketEnd::Send(const std::string& text) { return SendFrame(kText, text); }

bool WebSocketEnd::SendFrame(Opcode opcode, const std::string& payload) {
    // The final bit is set and no mask is added, since server frames go unmasked and whole.
    std::string frame(1, static_cast<char>(0x80 | opcode));
    const std::uint64_t size = payload.size();
    if (size < 126) {
        // Lengths under 126 fit in this byte; up to 65535 take 2 bytes after 126, and anything
        // larger takes 8 after 127. For example, 300 is sent as 126, 0x01, 0x2C.
        frame += static_cast<char>(size);
    } else if (size <= 0xFFFF) {
        frame += static_cast<char>(126);
        for (int shift = 8; shift >= 0; shift -= 8) frame += static_cast<char>((size >> shift) & 0xFF);
    } else {
        frame += static_cast<char>(127);
        for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>((size >> shift) & 0xFF);
    }
    std::lock_guard<std::mutex> sending(sendLock_);
    // A socket already reset by Close sends nothing.
    if (!socket_) return false;
    if (SendAll(socket_.get(), frame.data(), frame.size()) && SendAll(socket_.get(), payload.data(), payload.size()))
        return true;
    // A shutdown rather than a close makes the reader's recv fail, so the reader ends the
    // connection.
    ShutDown();  // its reader ends the connection
    return false;
}

void WebSocketEnd::ShutDown() {
    std::lock_guard<std::mutex> lock(socketLock_);
    // The lock keeps Close from resetting the socket between the check and the shutdown.
    if (socket_) shutdown(socket_.get(), SD_BOTH);
}

void WebSocketEnd::Close() {
    std::lock_guard<std::mutex> sending(sendLock_);
    // Both locks are taken in the same order SendFrame takes them when it calls ShutDown.
    std::lock_guard<std::mutex> lock(socketLock_);
    socket_.reset();
}

}  // namespace browser

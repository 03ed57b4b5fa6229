// The private link to the browser: a stream of bytes that only this process and its browser hold
// (two pipes the browser inherits on Windows, the watchdog's socket under Wine), the protocol's
// framing on it, and a writer of its own so that no caller ever waits for the browser to read.
#pragma once

#include <windows.h>
#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/handles.h"
#include "engines/browser/message.h"
#include "engines/browser/sockets.h"

namespace browser {

class Stream {
public:
    virtual ~Stream() = default;
    // Waits for bytes and reads at most `size`; 0 once the link has ended.
    virtual std::size_t Read(void* buffer, std::size_t size) = 0;
    virtual bool Write(const void* data, std::size_t size) = 0;
    // Ends the link from this side: a read or write waiting on it returns.
    virtual void Shutdown() = 0;
};

// Reads one pipe and writes another, whose other ends a browser in `job` holds.
class PipeStream : public Stream {
public:
    PipeStream(Handle in, Handle out, Handle job) : in_(std::move(in)), out_(std::move(out)), job_(std::move(job)) {}
    std::size_t Read(void* buffer, std::size_t size) override;
    bool Write(const void* data, std::size_t size) override;
    // A waiting read of an anonymous pipe ends only when the other end closes: the browser's job
    // is ended.
    void Shutdown() override { TerminateJobObject(job_.get(), 0); }

private:
    Handle in_;
    Handle out_;
    Handle job_;
};

// A connected socket that the browser reads and writes as its pipe, and the link to the watchdog
// that runs the browser: closing the link ends the browser.
class SocketStream : public Stream {
public:
    SocketStream(Socket socket, Socket watchdog) : socket_(std::move(socket)), watchdog_(std::move(watchdog)) {}
    std::size_t Read(void* buffer, std::size_t size) override;
    bool Write(const void* data, std::size_t size) override;
    // A read waiting on the socket is not woken by its shutdown under Wine: the browser's end
    // closing, when the watchdog ends it, is what ends it.
    void Shutdown() override;

private:
    Socket socket_;
    std::mutex watchdogLock_;
    Socket watchdog_;
};

// The two forms the browser speaks on its pipe: binary (CBOR envelopes, one after another) and
// text (JSON, each message ended by a NUL byte).
enum class Wire { Cbor, Json };

class Transport {
public:
    Transport(std::unique_ptr<Stream> stream, Wire wire);
    Transport(const Transport&) = delete;
    Transport& operator=(const Transport&) = delete;
    // Ends the link and waits for the writer.
    ~Transport();

    enum class Received {
        Message,   // a whole message, parsed
        Dropped,   // read to its end and dropped: too large to keep, or malformed
        Ended,     // the link ended
        OtherWire  // the browser speaks the other form
    };
    // The next message, on the one reading thread. A message larger than kMaxMessageBytes is read
    // to its end and dropped, so that one huge message costs neither the link nor the memory.
    Received Receive(Message& message);
    // The id of the last message dropped for its size when it began with one (an answer): its
    // call is answered with nothing at once instead of waiting out its time. 0 otherwise.
    std::int64_t droppedId() const { return droppedId_; }
    // The size of the last message dropped for its size.
    std::size_t droppedBytes() const { return droppedBytes_; }

    // Queues a command for the writer; false once the link has ended or the browser has stopped
    // reading (kMaxQueuedBytes waiting).
    bool Send(const Json& command);
    void Shutdown();

    Wire wire() const { return wire_; }
    // When a byte last arrived: a browser that sends a long message is not silent.
    std::chrono::steady_clock::time_point lastHeard() const { return lastHeard_.load(); }

    static constexpr std::size_t kMaxMessageBytes = 32u << 20;
    static constexpr std::size_t kMaxQueuedBytes = 64u << 20;

private:
    // At least `count` bytes in the buffer past the read position; false once the link ended.
    bool Fill(std::size_t count);
    // Moves the next `count` bytes (buffered first, then read) into `out`, or past them if null.
    bool Consume(std::size_t count, std::uint8_t* out);
    Received ReceiveCbor(Message& message);
    Received ReceiveJson(Message& message);
    void WriteQueued();

    std::unique_ptr<Stream> stream_;
    const Wire wire_;
    std::vector<std::uint8_t> buffer_;
    std::size_t start_ = 0;  // what is read of buffer_
    std::size_t end_ = 0;    // what is filled of buffer_
    std::int64_t droppedId_ = 0;
    std::size_t droppedBytes_ = 0;
    std::atomic<std::chrono::steady_clock::time_point> lastHeard_;

    std::mutex lock_;
    std::condition_variable queued_;
    std::deque<std::string> queue_;
    std::size_t queuedBytes_ = 0;
    bool ended_ = false;
    std::thread writer_;
};

}  // namespace browser

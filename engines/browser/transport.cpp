/*
 * Frames commands to the browser and reads its messages off the link. Send encodes each command as
 * a CBOR envelope or as JSON ended by a NUL byte. It queues the result under lock_ for a single
 * writer thread, which writes the queue in order and ends the link when a write fails. Receive
 * runs on one reading thread: Fill and Consume read through buffer_, with start_ and end_ bounding
 * the unread bytes. ReceiveCbor finds a message's end from its envelope length and ReceiveJson
 * from its NUL byte. A message over kMaxMessageBytes is read to its end and dropped, and only its
 * start is kept to recover an answer's id. Shutdown ends the queue and the stream, which releases
 * both threads.
 */
#include "engines/browser/transport.h"

#include <algorithm>
#include <cstring>

namespace browser {
namespace {

// The buffer's starting size, and the most that one pipe write is handed at once.
constexpr std::size_t kChunkBytes = 64 * 1024;
// Tag 24, then a byte string with a 4-byte length: the head of every binary message.
constexpr std::uint8_t kEnvelopeHead[] = {0xd8, 0x18, 0x5a};
// The three head bytes plus the big-endian length that follows them: 7 bytes before the message
// itself.
constexpr std::size_t kEnvelopeHeadBytes = sizeof kEnvelopeHead + 4;
constexpr std::uint8_t kJsonEnd = 0;
// The browser writes an answer's id first: enough of a dropped message's start to read it.
constexpr std::size_t kIdPrefixBytes = 16;

// The id at the start of a binary message's map (`bf`, the text "id", an unsigned integer).
std::int64_t BinaryIdAt(const std::uint8_t* bytes, std::size_t size) {
    constexpr std::uint8_t kStart[] = {0xbf, 0x62, 'i', 'd'};
    // The four start bytes and one initial byte are needed; anything else gives 0, the same as no
    // id.
    if (size < sizeof kStart + 1 || std::memcmp(bytes, kStart, sizeof kStart) != 0) return 0;
    const std::uint8_t initial = bytes[sizeof kStart];
    // The top three bits are the major type, and only type 0, an unsigned integer, is taken as an
    // id.
    if (initial >> 5 != 0) return 0;
    const std::uint8_t minor = initial & 31;
    if (minor < 24) return minor;
    // Minor values 24 to 27 announce 1, 2, 4 or 8 following bytes. For example, minor 25 gives 1
    // << 1 = 2 bytes, so 0x01 0x2c reads as 300.
    const std::size_t length = minor <= 27 ? std::size_t{1} << (minor - 24) : 0;
    // Eight-byte ids are refused, as is a length that runs past `size`; with 16 bytes there is
    // room for 4 + 1 + 4.
    if (length == 0 || length > 4 || size < sizeof kStart + 1 + length) return 0;
    std::int64_t id = 0;
    for (std::size_t i = 0; i < length; ++i) id = id << 8 | bytes[sizeof kStart + 1 + i];
    return id;
}

// The id at the start of a text message: {"id":123,
std::int64_t TextIdAt(const std::uint8_t* bytes, std::size_t size) {
    constexpr char kStart[] = "{\"id\":";
    constexpr std::size_t kStartBytes = sizeof kStart - 1;
    if (size <= kStartBytes || std::memcmp(bytes, kStart, kStartBytes) != 0) return 0;
    std::int64_t id = 0;
    // The loop stops at the first non-digit or at kIdPrefixBytes, so at most 10 digits are read
    // and the sum cannot overflow; "{\"id\":42," gives 42.
    for (std::size_t i = kStartBytes; i < size && i < kIdPrefixBytes && bytes[i] >= '0' && bytes[i] <= '9'; ++i)
        id = id * 10 + (bytes[i] - '0');
    return id;
}

}  // namespace

std::size_t PipeStream::Read(void* buffer, std::size_t size) {
    DWORD read = 0;
    // A failed read, such as after the browser's end has closed, counts as the link's end.
    return ReadFile(in_.get(), buffer, static_cast<DWORD>(size), &read, nullptr) ? read : 0;
}

bool PipeStream::Write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        DWORD written = 0;
        // A write that reports zero bytes counts as a failure, so the loop cannot spin; a partial
        // write advances by what was written.
        if (!WriteFile(out_.get(), bytes, static_cast<DWORD>(std::min<std::size_t>(size, kChunkBytes)), &written,
                       nullptr) ||
            written == 0)
            return false;
        bytes += written;
        size -= written;
    }
    return true;
}

std::size_t SocketStream::Read(void* buffer, std::size_t size) {
    const int read = recv(socket_.get(), static_cast<char*>(buffer), static_cast<int>(size), 0);
    // A socket error (-1) and an orderly close (0) both read as the end.
    return read > 0 ? static_cast<std::size_t>(read) : 0;
}

bool SocketStream::Write(const void* data, std::size_t size) { return SendAll(socket_.get(), data, size); }

void SocketStream::Shutdown() {
    shutdown(socket_.get(), SD_BOTH);
    // The watchdog socket is reset under its own lock so that two shutdowns cannot reset it at
    // once.
    std::lock_guard<std::mutex> lock(watchdogLock_);
    watchdog_.reset();
}

Transport::Transport(std::unique_ptr<Stream> stream, Wire wire)
    : stream_(std::move(stream)), wire_(wire), buffer_(kChunkBytes), lastHeard_(std::chrono::steady_clock::now()) {}

Transport::~Transport() {
    Shutdown();
    // Shutdown has set ended_ and ended the stream, so the writer leaves either its wait or its
    // failing write, and the join returns.
    if (writer_.joinable()) writer_.join();
}

void Transport::Shutdown() {
    {
        std::lock_guard<std::mutex> lock(lock_);
        ended_ = true;
        // Commands still queued are dropped unsent.
        queue_.clear();
        queuedBytes_ = 0;
    }
    queued_.notify_all();
    // Shutting the stream down after the queue makes a write in progress fail, and the writer then
    // finds ended_ set.
    stream_->Shutdown();
}

bool Transport::Send(const Json& command) {
    std::string framed;
    if (wire_ == Wire::Cbor) {
        framed = EncodeCbor(command);
    } else {
        framed = DumpJson(command);
        framed += static_cast<char>(kJsonEnd);
    }
    std::lock_guard<std::mutex> lock(lock_);
    // Waiting bytes past kMaxQueuedBytes mean the browser is not reading; a single command larger
    // than that is refused as well.
    if (ended_ || queuedBytes_ + framed.size() > kMaxQueuedBytes) return false;
    queuedBytes_ += framed.size();
    queue_.push_back(std::move(framed));
    // Started with the first command: a link that is only read needs no writer.
    if (!writer_.joinable()) writer_ = std::thread([this] { WriteQueued(); });
    queued_.notify_one();
    return true;
}

void Transport::WriteQueued() {
    for (;;) {
        std::string next;
        {
            std::unique_lock<std::mutex> lock(lock_);
            queued_.wait(lock, [&] { return ended_ || !queue_.empty(); });
            if (ended_) return;
            next = std::move(queue_.front());
            queue_.pop_front();
        }
        // The write happens outside the lock, so Send never waits on the browser.
        const bool written = stream_->Write(next.data(), next.size());
        std::lock_guard<std::mutex> lock(lock_);
        // min guards against underflow, since Shutdown may have zeroed queuedBytes_ during the
        // write.
        queuedBytes_ -= std::min(queuedBytes_, next.size());
        if (!written) {
            ended_ = true;
            queue_.clear();
            queuedBytes_ = 0;
            return;
        }
    }
}

bool Transport::Fill(std::size_t count) {
    if (end_ - start_ >= count) return true;
    if (start_ > 0) {
        // Unread bytes move to the front so that new reads append after them. For example, 3
        // unread at start_ 100 move to 0..3, and reading continues until end_ reaches `count`.
        std::memmove(buffer_.data(), buffer_.data() + start_, end_ - start_);
        end_ -= start_;
        start_ = 0;
    }
    if (buffer_.size() < count) buffer_.resize(count);
    while (end_ < count) {
        // A read may take more than `count` bytes; the surplus is the start of the next message
        // and stays buffered.
        const std::size_t read = stream_->Read(buffer_.data() + end_, buffer_.size() - end_);
        if (read == 0) return false;
        end_ += read;
        lastHeard_ = std::chrono::steady_clock::now();
    }
    return true;
}

bool Transport::Consume(std::size_t count, std::uint8_t* out) {
    const std::size_t buffered = std::min(count, end_ - start_);
    if (out) std::memcpy(out, buffer_.data() + start_, buffered);
    start_ += buffered;
    count -= buffered;
    if (out) out += buffered;
    while (count > 0) {
        // The rest of a kept message goes straight to its place; a dropped one through the buffer,
        // which is empty now.
        const std::size_t read =
            out ? stream_->Read(out, count) : stream_->Read(buffer_.data(), std::min(count, buffer_.size()));
        if (read == 0) return false;
        lastHeard_ = std::chrono::steady_clock::now();
        count -= read;
        if (out) out += read;
    }
    return true;
}

Transport::Received Transport::Receive(Message& message) {
    // Both are cleared on each call, so they describe only the message just received.
    droppedId_ = 0;
    droppedBytes_ = 0;
    return wire_ == Wire::Cbor ? ReceiveCbor(message) : ReceiveJson(message);
}

Transport::Received Transport::ReceiveCbor(Message& message) {
    if (!Fill(1)) return Received::Ended;
    // A first byte of '{' is text, not an envelope.
    if (buffer_[start_] == '{') return Received::OtherWire;
    if (!Fill(kEnvelopeHeadBytes)) return Received::Ended;
    const std::uint8_t* head = buffer_.data() + start_;
    // Anything but an envelope leaves no way to find where the next message starts.
    if (std::memcmp(head, kEnvelopeHead, sizeof kEnvelopeHead) != 0) return Received::Ended;
    std::size_t length = 0;
    // The length is read big-endian: 00 00 01 00 gives 256, so the whole message is 7 + 256 bytes.
    for (std::size_t i = sizeof kEnvelopeHead; i < kEnvelopeHeadBytes; ++i) length = length << 8 | head[i];
    if (length > kMaxMessageBytes) {
        if (!Fill(kEnvelopeHeadBytes + kIdPrefixBytes)) return Received::Ended;
        droppedId_ = BinaryIdAt(buffer_.data() + start_ + kEnvelopeHeadBytes, kIdPrefixBytes);
        // The dropped size includes the envelope head.
        droppedBytes_ = kEnvelopeHeadBytes + length;
        return Consume(kEnvelopeHeadBytes + length, nullptr) ? Received::Dropped : Received::Ended;
    }
    // The message's buffer is reused to avoid an allocation per message, and the envelope head
    // stays in the bytes handed to ParseCbor.
    std::vector<std::uint8_t> bytes = message.TakeBuffer();
    bytes.resize(kEnvelopeHeadBytes + length);
    if (!Consume(bytes.size(), bytes.data())) return Received::Ended;
    // A parse failure drops only this message; the link stays usable because its length was known.
    return message.ParseCbor(std::move(bytes)) ? Received::Message : Received::Dropped;
}

Transport::Received Transport::ReceiveJson(Message& message) {
    std::vector<std::uint8_t> bytes = message.TakeBuffer();
    bytes.clear();
    std::size_t total = 0;
    for (;;) {
        if (!Fill(1)) return Received::Ended;
        const auto* begin = buffer_.data() + start_;
        const auto* found = static_cast<const std::uint8_t*>(std::memchr(begin, kJsonEnd, end_ - start_));
        const std::size_t taken = found ? static_cast<std::size_t>(found - begin) : end_ - start_;
        // Past the limit only the start is kept, for the id.
        const std::size_t kept = total + taken <= kMaxMessageBytes ? taken : std::min(taken, kIdPrefixBytes);
        if (bytes.size() < kMaxMessageBytes) bytes.insert(bytes.end(), begin, begin + kept);
        total += taken;
        start_ += taken;
        if (found) {
            // The NUL byte is skipped; it is not counted in total.
            ++start_;
            break;
        }
    }
    if (total > kMaxMessageBytes) {
        droppedId_ = TextIdAt(bytes.data(), bytes.size());
        droppedBytes_ = total;
        return Received::Dropped;
    }
    return message.ParseJson(std::move(bytes)) ? Received::Message : Received::Dropped;
}

}  // namespace browser

/*
 * Reads and writes the DevTools protocol's binary CBOR form, and loads either form into a Message.
 * CborReader walks a span of the message's own buffer with one cursor, decoding each item into
 * Json recursively; text and UTF-16 strings are copied, while byte strings tagged as binary are
 * kept in a shared list of spans and stand in the value as a binary placeholder whose subtype is
 * the span's index. BytesOf resolves such a placeholder, or decodes a base64 string from the text
 * form. Encoding goes the other way through AppendItem, which writes each object as an envelope
 * whose length is patched in after its content.
 */
#include "engines/browser/message.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "engines/browser/base64.h"

namespace browser {
namespace {

// The CBOR major types, held in the top three bits of an item's first byte.
enum Major : std::uint8_t {
    kUnsigned = 0,
    kNegative = 1,
    kByteString = 2,
    kTextString = 3,
    kArray = 4,
    kMap = 5,
    kTag = 6,
    kSimple = 7,
};
// Minor value 31 marks an indefinite length; the break byte ends such an array or map.
constexpr std::uint8_t kIndefinite = 31;
constexpr std::uint8_t kBreak = 0xff;
// Tag 24 wraps a byte string that holds one encoded item.
constexpr std::uint64_t kEnvelopeTag = 24;
constexpr std::uint64_t kBinaryTag = 22;  // the browser's "expected conversion to base64"
// Whole initial bytes of major type 7: the simple values, then the half, single and double float
// widths.
constexpr std::uint8_t kFalse = 0xf4, kTrue = 0xf5, kNull = 0xf6, kUndefined = 0xf7;
constexpr std::uint8_t kHalf = 0xf9, kSingle = 0xfa, kDouble = 0xfb;
// Deeper nesting is refused rather than followed down the stack.
constexpr int kMaxDepth = 256;

// Reads one CBOR item at a time from a message's bytes; nothing is copied but strings.
class CborReader {
public:
    // The reader holds a reference to the caller's blob list, which must outlive it, and the spans
    // it adds point into `bytes`.
    CborReader(Bytes bytes, std::vector<Bytes>& blobs) : bytes_(bytes), blobs_(blobs) {}

    // Reads the item at the cursor into out and moves past it; false on truncation, nesting past
    // kMaxDepth, an unknown head or a non-string map key, leaving partial results that ParseCbor
    // throws away. Example: 0x83 is major 4, minor 3, an array of three items.
    bool ReadItem(Json& out, int depth) {
        if (depth > kMaxDepth || at_ >= bytes_.size()) return false;
        const std::uint8_t initial = bytes_[at_++];
        const std::uint8_t major = initial >> 5;
        const std::uint8_t minor = initial & 31;
        if (major == kSimple) return ReadSimple(initial, out);
        std::uint64_t argument = 0;
        const bool indefinite = minor == kIndefinite;
        if (!indefinite && !ReadArgument(minor, argument)) return false;
        if (indefinite && major != kArray && major != kMap) return false;  // no chunked strings here
        switch (major) {
            case kUnsigned:
                // Unsigned values past INT64_MAX are stored as doubles, rounded.
                out = argument <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                          ? Json(static_cast<std::int64_t>(argument))
                          : Json(static_cast<double>(argument));
                return true;
            case kNegative:
                // A negative item with argument n is -1 - n, so argument 9 is -10; arguments from
                // INT64_MAX up take the double path.
                out = argument < static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                          ? Json(-1 - static_cast<std::int64_t>(argument))
                          : Json(-1.0 - static_cast<double>(argument));
                return true;
            case kByteString: return ReadUtf16(argument, out);
            case kTextString: {
                Bytes text;
                if (!Take(argument, text)) return false;
                out = std::string(reinterpret_cast<const char*>(text.data()), text.size());
                return true;
            }
            case kArray: return ReadArray(indefinite, argument, out, depth);
            case kMap: return ReadMap(indefinite, argument, out, depth);
            default: return ReadTagged(argument, out, depth);
        }
    }

    // ParseCbor and envelopes require this after their one item, so trailing bytes fail the read.
    bool AtEnd() const { return at_ == bytes_.size(); }

private:
    // Minor values 0 to 23 are the argument itself; 24 to 27 say 1, 2, 4 or 8 big-endian bytes
    // follow, and 28 to 30 are refused. Example: minor 25 with bytes 0x01 0x00 gives 256.
    bool ReadArgument(std::uint8_t minor, std::uint64_t& value) {
        if (minor < 24) {
            value = minor;
            return true;
        }
        if (minor > 27) return false;
        const std::size_t size = std::size_t{1} << (minor - 24);
        // Compared against the bytes left, so a truncated argument never reads past the end.
        if (bytes_.size() - at_ < size) return false;
        value = 0;
        for (std::size_t i = 0; i < size; ++i) value = value << 8 | bytes_[at_++];
        return true;
    }

    // Hands out a subspan of the message, not a copy; comparing with the remaining length keeps a
    // huge declared length from wrapping the sum.
    bool Take(std::uint64_t length, Bytes& taken) {
        if (length > bytes_.size() - at_) return false;
        taken = bytes_.subspan(at_, static_cast<std::size_t>(length));
        at_ += static_cast<std::size_t>(length);
        return true;
    }

    // A byte string with no tag is how the browser sends text that is not ASCII: UTF-16LE.
    bool ReadUtf16(std::uint64_t length, Json& out) {
        Bytes units;
        // An odd byte count cannot be whole UTF-16 units and fails the read.
        if (length % 2 != 0 || !Take(length, units)) return false;
        std::string text;
        // The byte count is only an estimate: each unit becomes one to three bytes, a pair four.
        text.reserve(units.size());
        for (std::size_t i = 0; i < units.size(); i += 2) {
            // Units are little-endian: bytes 0x41 0x00 are 'A'.
            std::uint32_t code = units[i] | units[i + 1] << 8;
            // A high surrogate joins the next unit only when one exists and is a low surrogate:
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            if (code >= 0xd800 && code < 0xdc00 && i + 3 < units.size()) {
                const std::uint32_t low = units[i + 2] | units[i + 3] << 8;
                if (low >= 0xdc00 && low < 0xe000) {
                    code = 0x10000 + ((code - 0xd800) << 10) + (low - 0xdc00);
                    i += 2;
                }
            }
            if (code >= 0xd800 && code < 0xe000) code = 0xfffd;  // a lone surrogate
            AppendUtf8(code, text);
        }
        out = std::move(text);
        return true;
    }

    // UTF-8 widths by range: below 0x80 one byte, below 0x800 two, below 0x10000 three, else four;
    // U+00E9 gives C3 A9.
    static void AppendUtf8(std::uint32_t code, std::string& text) {
        if (code < 0x80) {
            text += static_cast<char>(code);
        } else if (code < 0x800) {
            text += static_cast<char>(0xc0 | code >> 6);
            text += static_cast<char>(0x80 | (code & 0x3f));
        } else if (code < 0x10000) {
            text += static_cast<char>(0xe0 | code >> 12);
            text += static_cast<char>(0x80 | (code >> 6 & 0x3f));
            text += static_cast<char>(0x80 | (code & 0x3f));
        } else {
            text += static_cast<char>(0xf0 | code >> 18);
            text += static_cast<char>(0x80 | (code >> 12 & 0x3f));
            text += static_cast<char>(0x80 | (code >> 6 & 0x3f));
            text += static_cast<char>(0x80 | (code & 0x3f));
        }
    }

    // Consumes a break byte when the next byte is one; only indefinite arrays and maps look for
    // it.
    bool AtBreak() {
        if (at_ < bytes_.size() && bytes_[at_] == kBreak) {
            ++at_;
            return true;
        }
        return false;
    }

    // A definite count reads exactly that many items; an indefinite array runs until a break, and
    // running out of bytes first fails inside ReadItem.
    bool ReadArray(bool indefinite, std::uint64_t count, Json& out, int depth) {
        out = Json::array();
        for (std::uint64_t i = 0; indefinite || i < count; ++i) {
            if (indefinite && AtBreak()) return true;
            Json item;
            if (!ReadItem(item, depth + 1)) return false;
            out.push_back(std::move(item));
        }
        return true;
    }

    bool ReadMap(bool indefinite, std::uint64_t count, Json& out, int depth) {
        out = Json::object();
        for (std::uint64_t i = 0; indefinite || i < count; ++i) {
            if (indefinite && AtBreak()) return true;
            Json key;
            Json item;
            // Keys must be text; a later duplicate key overwrites the earlier one.
            if (!ReadItem(key, depth + 1) || !key.is_string() || !ReadItem(item, depth + 1)) return false;
            out[key.get<std::string>()] = std::move(item);
        }
        return true;
    }

    // An envelope's byte string holds one item, read in place; binary data becomes a placeholder.
    bool ReadTagged(std::uint64_t tag, Json& out, int depth) {
        // An unknown tag is passed over and its content read in its place, one level deeper.
        if (tag != kEnvelopeTag && tag != kBinaryTag) return ReadItem(out, depth + 1);  // other tags add nothing
        // Both handled tags must wrap a definite byte string, whose head is read here directly
        // because ReadItem would decode a bare byte string as UTF-16.
        if (at_ >= bytes_.size() || bytes_[at_] >> 5 != kByteString) return false;
        std::uint64_t length = 0;
        Bytes content;
        if (!ReadArgument(bytes_[at_++] & 31, length) || !Take(length, content)) return false;
        if (tag == kBinaryTag) {
            // The placeholder is an empty binary value whose subtype is the blob's index, which
            // BytesOf resolves.
            out = Json::binary({}, blobs_.size());
            blobs_.push_back(content);
            return true;
        }
        // A fresh reader on the subspan, sharing the blob list, reads the envelope's content,
        // which must be exactly one item.
        CborReader inner(content, blobs_);
        return inner.ReadItem(out, depth + 1) && inner.AtEnd();
    }

    // The browser's numbers are doubles in the binary form; whole ones read as integers, as they
    // do in the text form.
    static Json Number(double value) {
        constexpr double kExact = 9007199254740992.0;  // 2^53
        if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < kExact &&
            !(value == 0 && std::signbit(value)))
            return static_cast<std::int64_t>(value);
        return value;
    }

    bool ReadSimple(std::uint8_t initial, Json& out) {
        switch (initial) {
            case kFalse: out = false; return true;
            case kTrue: out = true; return true;
            case kNull:
            case kUndefined: out = nullptr; return true;
            case kHalf: {
                std::uint64_t bits = 0;
                if (!ReadArgument(25, bits)) return false;
                // Half precision has 5 exponent and 10 mantissa bits: subnormals are mantissa
                // times 2^-24, normals (mantissa + 1024) times 2^(exponent - 25), so 0x3C00
                // (exponent 15, mantissa 0) gives 1024 times 2^-10 = 1.0.
                const int exponent = bits >> 10 & 0x1f;
                const double mantissa = static_cast<double>(bits & 0x3ff);
                double value = exponent == 0    ? std::ldexp(mantissa, -24)
                               : exponent == 31 ? (mantissa == 0 ? INFINITY : NAN)
                                                : std::ldexp(mantissa + 1024, exponent - 25);
                out = Number(bits & 0x8000 ? -value : value);
                return true;
            }
            case kSingle: {
                std::uint64_t bits = 0;
                if (!ReadArgument(26, bits)) return false;
                const auto narrow = static_cast<std::uint32_t>(bits);
                float value;
                // The 32 bits are reinterpreted as an IEEE single through memcpy, then widened.
                std::memcpy(&value, &narrow, sizeof value);
                out = Number(static_cast<double>(value));
                return true;
            }
            case kDouble: {
                std::uint64_t bits = 0;
                if (!ReadArgument(27, bits)) return false;
                double value;
                std::memcpy(&value, &bits, sizeof value);
                out = Number(value);
                return true;
            }
            default: return false;
        }
    }

    // bytes_ is the span being read and at_ the cursor into it; blobs_ is shared with every
    // envelope's reader.
    Bytes bytes_;
    std::vector<Bytes>& blobs_;
    std::size_t at_ = 0;
};

// Writes a head with the shortest argument width, big-endian: 500 under major 3 gives 0x79 0x01
// 0xF4.
void AppendHead(std::string& out, std::uint8_t major, std::uint64_t argument) {
    const auto initial = static_cast<std::uint8_t>(major << 5);
    int size = 0;
    if (argument < 24) {
        out += static_cast<char>(initial | argument);
        return;
    }
    if (argument <= 0xff) {
        out += static_cast<char>(initial | 24);
        size = 1;
    } else if (argument <= 0xffff) {
        out += static_cast<char>(initial | 25);
        size = 2;
    } else if (argument <= 0xffffffff) {
        out += static_cast<char>(initial | 26);
        size = 4;
    } else {
        out += static_cast<char>(initial | 27);
        size = 8;
    }
    for (int i = size - 1; i >= 0; --i) out += static_cast<char>(argument >> (8 * i) & 0xff);
}

// Always the eight-byte double form, never a narrower float.
void AppendDouble(std::string& out, double value) {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    out += static_cast<char>(kDouble);
    for (int i = 7; i >= 0; --i) out += static_cast<char>(bits >> (8 * i) & 0xff);
}

void AppendItem(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            out += "\xd8\x18\x5a";  // tag 24, then a byte string with a 4-byte length
            // The four length bytes are reserved now and filled in once the map is written, since
            // its size is not known ahead.
            const std::size_t lengthAt = out.size();
            out.append(4, '\0');
            out += static_cast<char>(kMap << 5 | kIndefinite);
            // Keys go out as text strings in Json's own object order.
            for (const auto& [key, item] : value.items()) {
                AppendHead(out, kTextString, key.size());
                out += key;
                AppendItem(out, item);
            }
            out += static_cast<char>(kBreak);
            // The envelope length counts from the map head through the break byte, not the four
            // length bytes, and is written big-endian.
            const std::size_t length = out.size() - lengthAt - 4;
            for (int i = 0; i < 4; ++i) out[lengthAt + i] = static_cast<char>(length >> (8 * (3 - i)) & 0xff);
            return;
        }
        case Json::value_t::array:
            out += static_cast<char>(kArray << 5 | kIndefinite);
            for (const Json& item : value) AppendItem(out, item);
            out += static_cast<char>(kBreak);
            return;
        case Json::value_t::string: {
            const auto& text = value.get_ref<const std::string&>();
            AppendHead(out, kTextString, text.size());
            out += text;
            return;
        }
        // Binary values go out as tag 22 around a definite byte string, the shape the reader turns
        // into placeholders.
        case Json::value_t::binary: {
            const auto& bytes = value.get_binary();
            AppendHead(out, kTag, kBinaryTag);
            AppendHead(out, kByteString, bytes.size());
            out.append(bytes.begin(), bytes.end());
            return;
        }
        case Json::value_t::boolean: out += static_cast<char>(value.get<bool>() ? kTrue : kFalse); return;
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned: {
            // The browser reads 32-bit integers only.
            const double number = value.get<double>();
            // Integers outside the int32 range go out as doubles, 3000000000 among them; -5
            // becomes major 1 with argument 4.
            if (number < std::numeric_limits<std::int32_t>::min() || number > std::numeric_limits<std::int32_t>::max())
                return AppendDouble(out, number);
            const auto integer = value.get<std::int64_t>();
            if (integer >= 0)
                AppendHead(out, kUnsigned, static_cast<std::uint64_t>(integer));
            else
                AppendHead(out, kNegative, static_cast<std::uint64_t>(-1 - integer));
            return;
        }
        case Json::value_t::number_float: return AppendDouble(out, value.get<double>());
        // Null and every other type, a discarded value included, are written as null.
        default: out += static_cast<char>(kNull); return;
    }
}

}  // namespace

// The message takes the bytes before parsing, so blob spans point into buffer_; blobs, decoded
// bytes and value are cleared first, so a reused Message keeps nothing of the last one. An
// allocation failure counts as malformed.
bool Message::ParseCbor(std::vector<std::uint8_t> bytes) {
    buffer_ = std::move(bytes);
    blobs_.clear();
    decoded_.clear();
    value_ = Json();
    try {
        CborReader reader(buffer_, blobs_);
        // Trailing bytes after the one item, or a top level that is not a map, fail the parse.
        if (reader.ReadItem(value_, 0) && reader.AtEnd() && value_.is_object()) return true;
    } catch (const std::bad_alloc&) {
    }
    value_ = Json();
    blobs_.clear();
    return false;
}

// Parsed through the depth-limited browser::ParseJson; a discarded value or anything but an object
// ends as an empty value and false.
bool Message::ParseJson(std::vector<std::uint8_t> bytes) {
    buffer_ = std::move(bytes);
    blobs_.clear();
    decoded_.clear();
    try {
        value_ = browser::ParseJson(buffer_.begin(), buffer_.end());
    } catch (const std::bad_alloc&) {
        value_ = Json();
    }
    if (value_.is_object()) return true;
    value_ = Json();
    return false;
}

// A binary field with no subtype gets an index past the end and resolves to nothing. A string
// field is base64-decoded into decoded_, and the span returned points there, so the next string
// decoded through this message writes over it.
Bytes Message::BytesOf(const Json* field) {
    if (field && field->is_binary()) {
        const auto& binary = field->get_binary();
        const std::uint64_t index = binary.has_subtype() ? binary.subtype() : blobs_.size();
        return index < blobs_.size() ? blobs_[index] : Bytes();
    }
    if (field && field->is_string() && DecodeBase64(field->get_ref<const std::string&>(), decoded_)) return decoded_;
    return {};
}

// Every Json type has some output, unknown ones as null, so encoding has no failure case.
std::string EncodeCbor(const Json& value) {
    std::string out;
    AppendItem(out, value);
    return out;
}

}  // namespace browser

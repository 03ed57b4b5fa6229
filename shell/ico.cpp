/*
 * Locates one image in the bytes of an ICO or CUR file. EntryCount checks the 6-byte header and
 * that the whole directory fits. FindImage or FindImageForSize then picks a 16-byte entry by its
 * width byte. ReadImage checks that entry's offset and size and reads the bitmap header they point
 * to.
 */
#include "shell/ico.h"

namespace ico {
namespace {

constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kEntrySize = 16;
constexpr std::size_t kInfoHeaderSize = 40;
constexpr std::uint16_t kTypeIcon = 1;
constexpr std::uint16_t kTypeCursor = 2;

std::uint16_t Word(const std::uint8_t* at) { return static_cast<std::uint16_t>(at[0] | (at[1] << 8)); }

std::uint32_t DoubleWord(const std::uint8_t* at) {
    return static_cast<std::uint32_t>(at[0]) | (static_cast<std::uint32_t>(at[1]) << 8) |
           (static_cast<std::uint32_t>(at[2]) << 16) | (static_cast<std::uint32_t>(at[3]) << 24);
}

// The number of directory entries; 0 when the header is not an icon's or cursor's, or the
// directory runs past the end.
std::uint16_t EntryCount(const std::uint8_t* bytes, std::size_t length) {
    if (!bytes || length < kHeaderSize) return 0;
    const std::uint16_t reserved = Word(bytes);
    const std::uint16_t type = Word(bytes + 2);
    const std::uint16_t count = Word(bytes + 4);
    if (reserved != 0 || (type != kTypeIcon && type != kTypeCursor)) return 0;
    // With a length of 38, (38 - 6) / 16 leaves room for 2 entries, so a header claiming 3 yields
    // 0.
    return count <= (length - kHeaderSize) / kEntrySize ? count : 0;
}

const std::uint8_t* Entry(const std::uint8_t* bytes, std::uint16_t index) {
    return bytes + kHeaderSize + index * kEntrySize;
}

// An entry's width byte: 0 stands for 256.
int EntryWidth(const std::uint8_t* entry) { return entry[0] ? entry[0] : 256; }

bool ReadImage(const std::uint8_t* bytes, std::size_t length, const std::uint8_t* chosen, Image* image) {
    const std::uint32_t size = DoubleWord(chosen + 8);
    const std::uint32_t offset = DoubleWord(chosen + 12);
    // Offset is tested first so that length - offset cannot wrap. Requiring at least 40 bytes
    // keeps the header reads below in range.
    if (offset > length || size > length - offset || size < kInfoHeaderSize) return false;
    const std::uint8_t* info = bytes + offset;
    if (DoubleWord(info) < kInfoHeaderSize) return false;  // a PNG image or no bitmap header at all
    const auto width = static_cast<std::int32_t>(DoubleWord(info + 4));
    const auto doubledHeight = static_cast<std::int32_t>(DoubleWord(info + 8));
    // The header's height covers the image and its mask, so it must be even: 64 gives an icon 32
    // high.
    if (width <= 0 || doubledHeight <= 0 || doubledHeight % 2 != 0) return false;

    image->offset = offset;
    image->size = size;
    image->width = width;
    image->height = doubledHeight / 2;
    image->bitCount = Word(info + 14);
    return true;
}

}  // namespace

bool FindImage(const std::uint8_t* bytes, std::size_t length, bool prefer32, Image* image) {
    const std::uint16_t count = EntryCount(bytes, length);
    if (!image || count == 0) return false;
    // This is compared with the raw width byte, so a 256-wide entry, stored as 0, never matches.
    const std::uint8_t wantedWidth = prefer32 ? 32 : 16;
    const std::uint8_t* chosen = Entry(bytes, count - 1);
    for (std::uint16_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = Entry(bytes, i);
        if (entry[2] > 15 && entry[0] == wantedWidth) {
            chosen = entry;
            break;
        }
    }
    return ReadImage(bytes, length, chosen, image);
}

bool FindImageForSize(const std::uint8_t* bytes, std::size_t length, int size, Image* image) {
    const std::uint16_t count = EntryCount(bytes, length);
    if (!image || count == 0) return false;
    const std::uint8_t* chosen = Entry(bytes, 0);
    for (std::uint16_t i = 1; i < count; ++i) {
        const int width = EntryWidth(Entry(bytes, i));
        const int best = EntryWidth(chosen);
        // For size 32 and widths 16, 48, 32, the pick starts at 16 and moves to 48 because it is
        // wider. It then moves to 32, which is still at least 32 but narrower than 48. An equal
        // width never replaces the pick.
        const bool closer = best < size ? width > best : width >= size && width < best;
        if (closer) chosen = Entry(bytes, i);
    }
    return ReadImage(bytes, length, chosen, image);
}

}  // namespace ico

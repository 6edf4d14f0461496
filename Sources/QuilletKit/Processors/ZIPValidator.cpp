#include "Processors/ZIPValidator.h"

#include "Core/QuilletError.h"

#include <algorithm>
#include <set>
#include <string_view>

namespace Quillet::ZIPValidator {

namespace {

// Signatures as u32 reads them: this one is stored as the bytes 50 4B 05 06.
constexpr std::uint32_t endSignature = 0x06054B50;
constexpr std::uint32_t centralSignature = 0x02014B50;
constexpr std::uint32_t localSignature = 0x04034B50;
// The three sizes cover the fixed part of each record, before its name, extra field or comment.
constexpr std::uint64_t endSize = 22;
constexpr std::uint64_t centralSize = 46;
constexpr std::uint64_t localSize = 30;
// The comment's length is a 16-bit field, which bounds how far back the end record can lie.
constexpr std::uint64_t longestComment = 65'535;
// Bit 0 marks an encrypted entry and bit 6 strong encryption: 0x01 + 0x40.
constexpr std::uint16_t encryptionFlags = 0x41;
constexpr std::uint16_t zip64ExtraID = 0x0001;

[[noreturn]] void refuse(const char* rule)
{
    throw QuilletError(QuilletError::Code::invalidArchive, rule);
}

// The condition is evaluated before the call, so a read inside it needs its bounds proved by an
// earlier require or by an earlier operand of &&.
void require(bool holds, const char* rule)
{
    if (!holds)
        refuse(rule);
}

// Little-endian reads; every caller has checked that the field lies inside the bytes.
class Bytes
{
public:
    explicit Bytes(std::span<const std::byte> bytes) : m_bytes(bytes) { }

    std::uint64_t size() const noexcept { return m_bytes.size(); }
    std::uint16_t u16(std::uint64_t at) const noexcept
    {
        // The low byte comes first: 2C 01 reads as 0x012C, which is 300.
        return static_cast<std::uint16_t>(byte(at) | byte(at + 1) << 8);
    }
    std::uint32_t u32(std::uint64_t at) const noexcept
    {
        // Widened before the shift, because a 16-bit value would be promoted to signed int and
        // could overflow.
        return static_cast<std::uint32_t>(u16(at)) | static_cast<std::uint32_t>(u16(at + 2)) << 16;
    }
    std::string text(std::uint64_t at, std::uint64_t count) const
    {
        const auto* first = reinterpret_cast<const char*>(m_bytes.data() + at);
        return std::string(first, first + count);
    }

private:
    unsigned byte(std::uint64_t at) const noexcept { return std::to_integer<unsigned>(m_bytes[at]); }
    std::span<const std::byte> m_bytes;
};

// A ZIP64 extended-information block in an extra field: a reader would take sizes and offsets from
// it that this check never saw. Blocks that run past the field are left to the reader to refuse.
bool holdsZIP64(const Bytes& bytes, std::uint64_t at, std::uint64_t length)
{
    std::uint64_t offset = 0;
    // Each block has a 4-byte header of id and size. Even a block of size 0 moves the offset on by
    // 4, so the loop ends.
    while (offset + 4 <= length) {
        const std::uint16_t id = bytes.u16(at + offset);
        const std::uint16_t size = bytes.u16(at + offset + 2);
        if (id == zip64ExtraID)
            return true;
        offset += 4 + size;
    }
    return false;
}

// The last position at which an end record's comment reaches exactly to the end.
std::uint64_t endRecord(const Bytes& bytes)
{
    const std::uint64_t length = bytes.size();
    require(length >= endSize, "shorter than an end record");
    const std::uint64_t lowest = length > endSize + longestComment ? length - endSize - longestComment : 0;
    // The test runs before the decrement, so positions go from length - 22 down to lowest
    // inclusive without unsigned wrap-around trouble. For 100 bytes, e starts at 79 and the first
    // position tried is 78.
    for (std::uint64_t e = length - endSize + 1; e-- > lowest;) {
        // A signature that merely occurs inside the comment is passed over unless its own comment
        // length also reaches the end.
        if (bytes.u32(e) == endSignature && e + endSize + bytes.u16(e + 20) == length)
            return e;
    }
    refuse("no end record that ends the archive");
}

} // namespace

std::vector<Record> records(std::span<const std::byte> archive)
{
    const Bytes bytes(archive);
    const std::uint64_t e = endRecord(bytes);
    require(bytes.u16(e + 4) == 0 && bytes.u16(e + 6) == 0, "more than one disk");
    const std::uint16_t count = bytes.u16(e + 10);
    require(bytes.u16(e + 8) == count, "records on this disk differ from the total");
    require(count >= 1 && count <= maximumEntries, "entry count outside 1 to 300");
    const std::uint64_t directorySize = bytes.u32(e + 12);
    const std::uint64_t o = bytes.u32(e + 16);
    // Testing o <= e first keeps the subtraction from wrapping. With e = 1000 and a size of 200, o
    // must be 800; bytes put in front of an archive without adjusting its offsets break this
    // equality.
    require(o <= e && e - o == directorySize, "central directory does not end at the end record");

    std::vector<Record> found;
    found.reserve(count);
    std::uint64_t p = o;
    for (std::uint16_t index = 0; index < count; ++index) {
        require(p + centralSize <= e, "central header past the end record");
        require(bytes.u32(p) == centralSignature, "central header signature");
        Record record;
        record.centralOffset = p;
        record.flags = bytes.u16(p + 8);
        require((record.flags & encryptionFlags) == 0, "encrypted entry");
        record.method = bytes.u16(p + 10);
        require(record.method == 0 || record.method == 8, "method other than stored or deflated");
        record.externalAttributes = bytes.u32(p + 38);
        // The upper 16 bits hold the Unix mode, whose top four bits are the file type. 0x81A4
        // gives 0x8000, a regular file; 0xA1FF gives 0xA000, a symbolic link, which is refused.
        // Zero means that no type was recorded.
        const std::uint32_t type = (record.externalAttributes >> 16) & 0xF000;
        require(type == 0 || type == 0x8000 || type == 0x4000, "link or special file");
        require(bytes.u16(p + 34) == 0, "entry on another disk");
        record.compressedSize = bytes.u32(p + 20);
        // This value says that the real size is in a ZIP64 field. The uncompressed size and the
        // local offset need no such test, since their own limits already exclude it.
        require(record.compressedSize != 0xFFFFFFFF, "ZIP64 entry");
        record.uncompressedSize = bytes.u32(p + 24);
        require(record.uncompressedSize <= maximumEntryBytes, "entry larger than the limit");
        record.crc = bytes.u32(p + 16);
        const std::uint64_t l = bytes.u32(p + 42);
        // Proves that the local header's fixed fields can be read at l.
        require(l + localSize <= o, "local header past the central directory");
        record.localOffset = l;

        require(bytes.u32(l) == localSignature, "local header signature");
        require(bytes.u16(l + 6) == record.flags, "local flags differ");
        require(bytes.u16(l + 8) == record.method, "local method differs");
        const std::uint64_t n = bytes.u16(p + 28);
        require(bytes.u16(l + 26) == n, "local name length differs");
        const std::uint64_t x = bytes.u16(p + 30);
        const std::uint64_t c = bytes.u16(p + 32);
        const std::uint64_t y = bytes.u16(l + 28);
        // This rule and the next bound the names and extra fields that are read below.
        require(p + centralSize + n + x + c <= e, "central record past the end record");
        require(l + localSize + n + y <= o, "local header overlaps the central directory");
        // The entry's data must end before the central directory too.
        require(l + localSize + n + y + record.compressedSize <= o, "entry data overlaps the central directory");
        record.name = bytes.text(p + centralSize, n);
        // A reader may take the name from either header, so both must give the same bytes.
        require(bytes.text(l + localSize, n) == record.name, "local name differs");
        require(!holdsZIP64(bytes, p + centralSize + n, x) && !holdsZIP64(bytes, l + localSize + n, y),
            "ZIP64 extra field");
        found.push_back(std::move(record));
        p += centralSize + n + x + c;
    }
    // The loop keeps p from passing e; falling short would mean that the directory holds bytes the
    // entry count does not cover.
    require(p == e, "central directory not consumed exactly");
    return found;
}

void requireUsableNames(std::span<const Record> records)
{
    std::set<std::string_view> names;
    for (const Record& record : records) {
        if (record.name.find('\0') != std::string::npos)
            throw QuilletError(QuilletError::Code::unsafePath, "archive name holding NUL");
        if (!names.insert(record.name).second)
            throw QuilletError(QuilletError::Code::unsafePath, "two entries with the same name");
    }
}

} // namespace Quillet::ZIPValidator

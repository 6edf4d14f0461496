/*
 * Assembles ZIP archives in memory, field by field and in little-endian order. For each entry,
 * archive appends a local header and data to the output while collecting the matching central
 * header in a second buffer, then adds that directory and the end record. Values are computed from
 * the entries unless an optional replaces them, and a replacement changes only what is written,
 * not the data it describes. The remaining functions make entries, compressed data and extra
 * fields to feed into it.
 */
#include "Support/ZIPFixtures.h"

#include <algorithm>
#include <random>
#include <stdexcept>

#include <zlib.h>

namespace QuilletTest::ZIPFixtures {

namespace {

// Low byte first, as ZIP requires: through put32, 0x04034B50 becomes 50 4B 03 04. Bits above the
// sixteenth are dropped.
void put16(std::vector<std::byte>& out, std::uint32_t value)
{
    out.push_back(static_cast<std::byte>(value & 0xFF));
    out.push_back(static_cast<std::byte>((value >> 8) & 0xFF));
}

void put32(std::vector<std::byte>& out, std::uint32_t value)
{
    put16(out, value & 0xFFFF);
    put16(out, value >> 16);
}

void putText(std::vector<std::byte>& out, std::string_view text)
{
    for (char c : text)
        out.push_back(static_cast<std::byte>(c));
}

void putBytes(std::vector<std::byte>& out, std::span<const std::byte> bytes)
{
    out.insert(out.end(), bytes.begin(), bytes.end());
}

std::uint32_t crcOf(std::span<const std::byte> bytes)
{
    return static_cast<std::uint32_t>(
        crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
}

// The high byte names Unix as the host system, so readers take the upper half of the external
// attributes as a file mode.
constexpr std::uint16_t madeByUnix = (3 << 8) | 20;
// Hours start at bit 11 and minutes at bit 5, giving 12:30. Fixed stamps keep archives the same
// from run to run.
constexpr std::uint16_t dosTime = (12 << 11) | (30 << 5);
constexpr std::uint16_t dosDate = ((2024 - 1980) << 9) | (3 << 5) | 5;

} // namespace

std::vector<std::byte> deflated(std::span<const std::byte> bytes)
{
    z_stream stream{};
    // Negative window bits select raw deflate, without zlib header or checksum.
    if (deflateInit2(&stream, 9, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    // The bound leaves room for the whole result, so a single call with Z_FINISH can complete the
    // stream.
    std::vector<std::byte> out(deflateBound(&stream, bytes.size()));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<std::byte*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    // The stream is freed before the status check, so a throw does not leak it.
    deflateEnd(&stream);
    if (status != Z_STREAM_END)
        throw std::runtime_error("deflate");
    return out;
}

// Tries rising lengths of noise followed by zeros until the deflated size matches exactly. For a
// target of 100 bytes it tests 50 to 100 noise bytes, never more than the size. The fixed seed
// repeats the same result, and callers must check for an empty one.
std::vector<std::byte> compressibleTo(std::size_t size, std::size_t compressed)
{
    std::mt19937 random(7);
    std::vector<std::byte> noise(compressed);
    for (auto& byte : noise)
        byte = static_cast<std::byte>(random() & 0xFF);
    // Noise costs about a byte a byte, zeros almost nothing: some length of noise hits the size.
    for (std::size_t length = compressed / 2; length <= compressed && length <= size; ++length) {
        std::vector<std::byte> content(size, std::byte{0});
        std::copy_n(noise.begin(), length, content.begin());
        if (deflated(content).size() == compressed)
            return content;
    }
    return {};
}

std::vector<std::byte> extraBlock(std::uint16_t id, std::span<const std::byte> payload)
{
    std::vector<std::byte> out;
    put16(out, id);
    put16(out, static_cast<std::uint32_t>(payload.size()));
    putBytes(out, payload);
    return out;
}

Entry file(std::string name, std::string_view content, bool deflate)
{
    Entry entry;
    entry.name = std::move(name);
    for (char c : content)
        entry.content.push_back(static_cast<std::byte>(c));
    entry.deflate = deflate;
    return entry;
}

Entry folder(std::string name)
{
    Entry entry;
    entry.name = std::move(name);
    // The upper half is a Unix directory mode and 0x10 the DOS directory bit. The name is stored
    // as passed, so the caller supplies the trailing slash ZIP uses for folders.
    entry.externalAttributes = (040755u << 16) | 0x10;
    return entry;
}

std::vector<std::byte> archive(std::vector<Entry> entries)
{
    Layout layout;
    layout.entries = std::move(entries);
    return archive(layout);
}

std::vector<std::byte> archive(const Layout& layout)
{
    std::vector<std::byte> out;
    std::vector<std::byte> directory;
    for (const Entry& entry : layout.entries) {
        // Given data replaces only the stored bytes: the checksum and uncompressed size still come
        // from the content, and the method from the deflate flag.
        const std::vector<std::byte> data
            = entry.data ? *entry.data : (entry.deflate ? deflated(entry.content) : entry.content);
        const std::uint16_t method = entry.method.value_or(entry.deflate ? 8 : 0);
        const std::uint32_t crc = entry.crc.value_or(crcOf(entry.content));
        const std::uint32_t compressed = entry.compressedSize.value_or(static_cast<std::uint32_t>(data.size()));
        const std::uint32_t uncompressed
            = entry.uncompressedSize.value_or(static_cast<std::uint32_t>(entry.content.size()));
        const std::string localName = entry.localName.value_or(entry.name);
        // Must be taken before the local header is written, since the central header points to
        // that header's start.
        const auto offset = static_cast<std::uint32_t>(out.size());

        put32(out, 0x04034B50);
        put16(out, 20);
        put16(out, entry.localFlags.value_or(entry.flags));
        // Falls back to the central value, so overriding the method alone changes both headers,
        // while a local override makes them disagree.
        put16(out, entry.localMethod.value_or(method));
        put16(out, dosTime);
        put16(out, dosDate);
        put32(out, crc);
        put32(out, compressed);
        put32(out, uncompressed);
        put16(out, static_cast<std::uint32_t>(localName.size()));
        put16(out, static_cast<std::uint32_t>(entry.localExtra.size()));
        putText(out, localName);
        putBytes(out, entry.localExtra);
        putBytes(out, data);

        put32(directory, 0x02014B50);
        put16(directory, madeByUnix);
        put16(directory, 20);
        put16(directory, entry.flags);
        put16(directory, method);
        put16(directory, dosTime);
        put16(directory, dosDate);
        put32(directory, crc);
        put32(directory, compressed);
        put32(directory, uncompressed);
        put16(directory, static_cast<std::uint32_t>(entry.name.size()));
        put16(directory, static_cast<std::uint32_t>(entry.centralExtra.size()));
        put16(directory, 0);
        put16(directory, entry.diskStart.value_or(0));
        put16(directory, 0);
        put32(directory, entry.externalAttributes);
        put32(directory, entry.localOffset.value_or(offset));
        putText(directory, entry.name);
        putBytes(directory, entry.centralExtra);
    }
    const auto directoryOffset = static_cast<std::uint32_t>(out.size());
    putBytes(out, directory);
    putBytes(out, layout.beforeEndRecord);
    const auto count = static_cast<std::uint16_t>(layout.entries.size());
    put32(out, 0x06054B50);
    put16(out, layout.thisDisk.value_or(0));
    put16(out, layout.directoryDisk.value_or(0));
    // Follows an overridden total: with two entries and a total of 5, both counts read 5, whereas
    // overriding only this one leaves the total at 2.
    put16(out, layout.recordsOnDisk.value_or(layout.totalRecords.value_or(count)));
    put16(out, layout.totalRecords.value_or(count));
    // A gap before the end record counts as part of the directory, so only the walk notices it.
    put32(out,
        layout.directorySize.value_or(static_cast<std::uint32_t>(directory.size() + layout.beforeEndRecord.size())));
    put32(out, layout.directoryOffset.value_or(directoryOffset));
    // An override changes the stated length, not the comment text written next.
    put16(out, layout.commentLength.value_or(static_cast<std::uint16_t>(layout.comment.size())));
    putText(out, layout.comment);
    putBytes(out, layout.trailing);
    return out;
}

} // namespace QuilletTest::ZIPFixtures

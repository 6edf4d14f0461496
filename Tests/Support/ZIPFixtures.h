#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// ZIP archives written byte by byte, so that every hostile shape is one changed field of a table
// row. By default every field is what a sound archive holds; each optional overrides one field as
// written (central and local header alike unless a local override is given).
namespace QuilletTest::ZIPFixtures {

struct Entry
{
    std::string name;
    std::vector<std::byte> content; // the uncompressed bytes
    bool deflate = false;
    std::uint16_t flags = 0x0800; // the UTF-8 name flag
    std::uint32_t externalAttributes = 0100644u << 16;
    std::optional<std::uint16_t> method;
    std::optional<std::uint32_t> crc;
    std::optional<std::uint32_t> compressedSize;
    std::optional<std::uint32_t> uncompressedSize;
    std::optional<std::uint16_t> diskStart;
    std::optional<std::uint32_t> localOffset;
    std::optional<std::uint16_t> localFlags;
    std::optional<std::uint16_t> localMethod;
    std::optional<std::string> localName;
    std::vector<std::byte> centralExtra;
    std::vector<std::byte> localExtra;
    // Written as the compressed data instead of the content's own encoding.
    std::optional<std::vector<std::byte>> data;
};

struct Layout
{
    std::vector<Entry> entries;
    std::string comment;
    std::optional<std::uint16_t> thisDisk;
    std::optional<std::uint16_t> directoryDisk;
    std::optional<std::uint16_t> recordsOnDisk;
    std::optional<std::uint16_t> totalRecords;
    std::optional<std::uint32_t> directorySize;
    std::optional<std::uint32_t> directoryOffset;
    std::optional<std::uint16_t> commentLength;
    std::vector<std::byte> beforeEndRecord; // between the central directory and the end record
    std::vector<std::byte> trailing; // after the comment
};

std::vector<std::byte> archive(const Layout& layout);
// The archive of these entries and nothing unusual.
std::vector<std::byte> archive(std::vector<Entry> entries);

Entry file(std::string name, std::string_view content, bool deflate = false);
Entry folder(std::string name);

// Raw deflate (no zlib header), as ZIP stores it.
std::vector<std::byte> deflated(std::span<const std::byte> bytes);
// Content of `size` bytes whose raw deflate takes exactly `compressed` bytes; empty when none of
// the tried mixtures of noise and zeros hits it.
std::vector<std::byte> compressibleTo(std::size_t size, std::size_t compressed);
// An extra-field block.
std::vector<std::byte> extraBlock(std::uint16_t id, std::span<const std::byte> payload);

} // namespace QuilletTest::ZIPFixtures

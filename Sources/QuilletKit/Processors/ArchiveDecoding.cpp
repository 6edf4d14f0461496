#include "Processors/ArchiveProcessor.h"

#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Files/SafeNames.h"
#include "Processors/ArchiveLibzip.h"
#include "Processors/ZIPValidator.h"

#include <algorithm>
#include <array>
#include <set>

namespace Quillet::ArchiveProcessor {

namespace {

using Code = QuilletError::Code;
using namespace Libzip;

// Opens `bytes`, which must outlive the archive, for reading. libzip's own consistency checks run
// too; whatever it refuses is a damaged archive.
Archive openForReading(std::span<const std::byte> bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    Source source(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error));
    if (!source)
        throw QuilletError(Code::outputFailed, "zip source: " + libzipError(error));
    Archive archive(zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive)
        throw QuilletError(Code::invalidArchive, "zip open: " + libzipError(error));
    // The archive owns the source now.
    static_cast<void>(source.release());
    zip_error_fini(&error);
    return archive;
}

// What the reader says of an entry must be what the structural check accepted, so no reader quirk
// (another end record, an extra field) can show it different sizes, names or data.
void requireSameEntry(const zip_stat_t& status, const char* rawName, const ZIPValidator::Record& record)
{
    constexpr zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
    if ((status.valid & needed) != needed || rawName == nullptr || record.name != rawName
        || status.size != record.uncompressedSize || status.comp_size != record.compressedSize
        || status.crc != record.crc || status.comp_method != record.method)
        throw QuilletError(Code::invalidArchive, "the reader sees another entry than the check");
}

struct Totals
{
    std::uint64_t extracted = 0;
    std::uint64_t ceiling = 0;
};

// Inflates one entry into `bytes`, which is reused from entry to entry so that only the largest
// entry's memory is ever taken; without `bytes`, every piece goes through one buffer of its own and
// is only checked.
void extract(zip_t* archive,
    zip_uint64_t index,
    const zip_stat_t& status,
    Totals& totals,
    std::vector<std::byte>* bytes,
    const std::stop_token& stop)
{
    EntryFile file(zip_fopen_index(archive, index, 0));
    if (!file)
        throw QuilletError(Code::invalidArchive, "zip entry: " + libzipError(archive));
    const std::uint64_t declared = status.size;
    std::vector<std::byte> piece;
    if (bytes != nullptr)
        bytes->resize(declared);
    else
        piece.resize(extractionBuffer);
    std::uint64_t collected = 0;
    std::array<std::byte, 1> beyond{};
    while (true) {
        throwIfStopRequested(stop);
        // Once the declared length is in, one more read must find the end; only that read makes the
        // reader compare the CRC-32 of what it inflated with the stored one (the record's, as checked).
        const bool full = collected == declared;
        std::byte* target = full ? beyond.data() : bytes != nullptr ? bytes->data() + collected : piece.data();
        const std::uint64_t wanted
            = full ? beyond.size() : std::min<std::uint64_t>(extractionBuffer, declared - collected);
        const zip_int64_t count = zip_fread(file.get(), target, wanted);
        if (count < 0)
            throw QuilletError(Code::invalidArchive, "zip read: " + std::string(zip_file_strerror(file.get())));
        if (count == 0)
            break;
        if (full)
            throw QuilletError(Code::invalidArchive, "entry longer than declared");
        const auto length = static_cast<std::uint64_t>(count);
        totals.extracted += length;
        if (collected + length > static_cast<std::uint64_t>(maximumEntryBytes)
            || totals.extracted > static_cast<std::uint64_t>(maximumExtractedBytes)
            || totals.extracted > totals.ceiling)
            throw QuilletError(Code::workloadTooLarge, "extraction limit");
        collected += length;
    }
    if (collected != declared)
        throw QuilletError(Code::invalidArchive, "CRC or length mismatch");
}

} // namespace

std::int64_t directoryCount(std::span<const std::byte> archive)
{
    return static_cast<std::int64_t>(ZIPValidator::records(archive).size());
}

namespace {

// `decode`, and without `consume` the same checks with nothing collected.
std::int64_t decodeEntries(std::span<const std::byte> bytes, const Consumer* consume, const std::stop_token& stop)
{
    if (static_cast<std::int64_t>(bytes.size()) > maximumArchiveBytes)
        throw QuilletError(Code::workloadTooLarge, "archive over the limit");
    const std::vector<ZIPValidator::Record> records = ZIPValidator::records(bytes);
    ZIPValidator::requireUsableNames(records);
    const Archive archive = openForReading(bytes);
    const zip_int64_t available = zip_get_num_entries(archive.get(), 0);
    std::set<std::string> allKeys;
    std::set<std::string> fileKeys;
    std::set<std::string> folderKeys;
    Totals totals{0, static_cast<std::uint64_t>(maximumExpansion) * std::max<std::uint64_t>(bytes.size(), 1)};
    std::size_t entries = 0;
    struct Planned
    {
        zip_uint64_t index;
        std::string path;
        zip_stat_t status;
    };
    std::vector<Planned> planned;

    // Every rule that the directory alone can decide holds for every entry before a byte is inflated.
    for (zip_int64_t index = 0; index < available; ++index) {
        throwIfStopRequested(stop);
        if (++entries > records.size())
            throw QuilletError(Code::invalidArchive, "more entries than the central directory declares");
        const auto entryIndex = static_cast<zip_uint64_t>(index);
        const ZIPValidator::Record& record = records[entries - 1];
        zip_stat_t status;
        zip_stat_init(&status);
        if (zip_stat_index(archive.get(), entryIndex, 0, &status) != 0 || status.name == nullptr)
            throw QuilletError(Code::invalidArchive, "zip stat: " + libzipError(archive.get()));
        requireSameEntry(status, zip_get_name(archive.get(), entryIndex, ZIP_FL_ENC_RAW), record);

        std::string path = status.name;
        const bool endsWithSeparator = !path.empty() && path.back() == '/';
        const bool isFolder = endsWithSeparator || ((record.externalAttributes >> 16) & 0xF000) == 0x4000;
        if (endsWithSeparator)
            path.pop_back();
        const std::vector<std::string> components = SafeNames::components(path);
        if (components.size() > maximumDepth)
            throw QuilletError(Code::unsafePath, "archive path too deep");
        // Resource copies of the other system's file manager: checked as names, never extracted.
        if (components.front() == resourceFolder)
            continue;
        if (std::ranges::any_of(components, isHidden))
            throw QuilletError(Code::unsafePath, "hidden archive entry");
        if (!allKeys.insert(SafeNames::key(path)).second)
            throw QuilletError(Code::unsafePath, "two entries with the same name key");
        std::string prefix;
        for (std::size_t i = 0; i + 1 < components.size(); ++i) {
            prefix += (i == 0 ? "" : "/") + components[i];
            const std::string key = SafeNames::key(prefix);
            if (fileKeys.contains(key))
                throw QuilletError(Code::unsafePath, "a folder named like a file");
            folderKeys.insert(key);
        }
        const std::string key = SafeNames::key(path);
        if (isFolder) {
            folderKeys.insert(key);
            continue;
        }
        const std::uint64_t compressed = status.comp_size;
        if (folderKeys.contains(key) || status.size > static_cast<std::uint64_t>(maximumEntryBytes)
            || compressed > bytes.size()
            || status.size > static_cast<std::uint64_t>(maximumExpansion) * std::max<std::uint64_t>(compressed, 1))
            throw QuilletError(Code::workloadTooLarge, "entry over a size or expansion limit");
        fileKeys.insert(key);
        planned.push_back(Planned{entryIndex, std::move(path), status});
    }
    if (entries != records.size() || planned.empty())
        throw QuilletError(Code::invalidArchive, "entries missing or no regular file");

    std::vector<std::byte> content;
    for (const auto& file : planned) {
        extract(archive.get(), file.index, file.status, totals, consume != nullptr ? &content : nullptr, stop);
        if (consume != nullptr)
            (*consume)(file.path, content);
    }
    return static_cast<std::int64_t>(planned.size());
}

} // namespace

std::int64_t decode(std::span<const std::byte> bytes, const Consumer& consume, std::stop_token stop)
{
    return decodeEntries(bytes, &consume, stop);
}

std::int64_t verify(std::span<const std::byte> bytes, std::stop_token stop)
{
    return decodeEntries(bytes, nullptr, stop);
}

} // namespace Quillet::ArchiveProcessor

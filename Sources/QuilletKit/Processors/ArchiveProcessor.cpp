/*
 * Reads ZIP archives under strict limits and makes new ones, all in memory. `decode` compares two
 * views of the same bytes, the structural records and libzip's entries, judges the whole
 * directory, and only then inflates file after file for the consumer. `create` loads the inputs
 * into `Provider` objects, lets libzip pull them through `provide` while closing the archive,
 * reads the result back, and runs it through `decode` before the transaction gets it. The limits
 * and refusals of reading therefore hold for created archives too.
 */
#include "Processors/ArchiveProcessor.h"

#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Engine/FilePlanning.h"
#include "Engine/FileSafety.h"
#include "Engine/SafeNames.h"
#include "Processors/ZIPValidator.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <memory>
#include <set>

#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

namespace Quillet::ArchiveProcessor {

namespace {

using Code = QuilletError::Code;

struct ArchiveCloser
{
    // Frees the archive without writing it, which is right for reading and for a creation that
    // failed; `create` releases the holder after a successful close.
    void operator()(zip_t* archive) const noexcept { zip_discard(archive); }
};
struct SourceFreer
{
    void operator()(zip_source_t* source) const noexcept { zip_source_free(source); }
};
struct FileCloser
{
    void operator()(zip_file_t* file) const noexcept { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Source = std::unique_ptr<zip_source_t, SourceFreer>;
using EntryFile = std::unique_ptr<zip_file_t, FileCloser>;

// For errors that belong to no archive. It also finishes `error`, so a caller that throws with
// this text must not finish it again.
std::string libzipError(zip_error_t& error)
{
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// For errors kept inside an open archive, which goes on owning them.
std::string libzipError(zip_t* archive)
{
    return zip_error_strerror(zip_get_error(archive));
}

// Opens `bytes`, which must outlive the archive, for reading. libzip's own consistency checks run
// too; whatever it refuses is a damaged archive.
Archive openForReading(std::span<const std::byte> bytes)
{
    zip_error_t error;
    zip_error_init(&error);
    // The 0 tells libzip not to free the bytes: they stay the caller's and are read in place.
    Source source(zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error));
    if (!source)
        throw QuilletError(Code::outputFailed, "zip source: " + libzipError(error));
    // A failed open does not take the source, so its holder still frees it when the exception
    // leaves.
    Archive archive(zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, &error));
    if (!archive)
        throw QuilletError(Code::invalidArchive, "zip open: " + libzipError(error));
    // The archive owns the source now.
    source.release();
    zip_error_fini(&error);
    return archive;
}

bool isHidden(const std::string& component)
{
    return !component.empty() && component.front() == '.';
}

// What the reader says of an entry must be what the structural check accepted, so no reader quirk
// (another end record, an extra field) can show it different sizes, names or data.
void requireSameEntry(const zip_stat_t& status, const char* rawName, const ZIPValidator::Record& record)
{
    // A field of the status means something only if its bit is in `valid`, so all four bits are
    // required before the values are compared. The name is compared in its raw form, because
    // libzip may convert the one in the status to UTF-8.
    constexpr zip_uint64_t needed = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD;
    if ((status.valid & needed) != needed || rawName == nullptr || record.name != rawName
        || status.size != record.uncompressedSize || status.comp_size != record.compressedSize
        || status.crc != record.crc || status.comp_method != record.method)
        throw QuilletError(Code::invalidArchive, "the reader sees another entry than the check");
}

// Running sums for one `decode` call, shared by all its entries, so that many small files count
// together like one large one.
struct Totals
{
    std::uint64_t extracted = 0;
    // The most this archive may inflate to, in proportion to its own size.
    std::uint64_t ceiling = 0;
};

// Inflates one entry and returns it only if its length and CRC-32 are as declared. The declared
// size has passed the limits of `decode` before it is used to allocate.
std::vector<std::byte>
extract(zip_t* archive, zip_uint64_t index, const zip_stat_t& status, Totals& totals, const std::stop_token& stop)
{
    EntryFile file(zip_fopen_index(archive, index, 0));
    if (!file)
        throw QuilletError(Code::invalidArchive, "zip entry: " + libzipError(archive));
    const std::uint64_t declared = status.size;
    std::vector<std::byte> bytes(declared);
    std::uint64_t collected = 0;
    // The starting value of a CRC-32, kept up over the inflated bytes apart from the reader's own
    // check.
    uLong crc = crc32(0, nullptr, 0);
    // Room for the one byte that must not exist, so that the read past the declared end never
    // touches `bytes`.
    std::array<std::byte, 1> beyond{};
    while (true) {
        throwIfStopRequested(stop);
        // Once the declared length is in, one more read must find the end (and lets the reader check
        // its CRC, which it does only there).
        const bool full = collected == declared;
        // An entry declared as 10 bytes is read into `bytes` until 10 are in, then once more into
        // `beyond`, where 0 is the only good answer. An empty entry goes straight to that last
        // read.
        std::byte* target = full ? beyond.data() : bytes.data() + collected;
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
        // Counted from what really came out, not from what was declared, and tested after each
        // piece so that inflation stops soon after a limit is passed.
        totals.extracted += length;
        if (collected + length > static_cast<std::uint64_t>(maximumEntryBytes)
            || totals.extracted > static_cast<std::uint64_t>(maximumExtractedBytes)
            || totals.extracted > totals.ceiling)
            throw QuilletError(Code::workloadTooLarge, "extraction limit");
        // `target` still points at the piece just read, so this must come before `collected` moves
        // on.
        crc = crc32_z(crc, reinterpret_cast<const Bytef*>(target), length);
        collected += length;
    }
    // An early end leaves `collected` short; a full length with other content shows in the CRC.
    if (collected != declared || crc != status.crc)
        throw QuilletError(Code::invalidArchive, "CRC or length mismatch");
    return bytes;
}

// One entry's bytes for the writer, handed over in slices.
struct Provider
{
    // The whole file, loaded by `create` before libzip asks for it.
    std::vector<std::byte> bytes;
    std::uint64_t position = 0;
    std::time_t modified = 0;
    std::stop_token stop;
    // The code libzip fetches with ZIP_SOURCE_ERROR after a command returned -1.
    zip_error_t error{};
    // The exception that `create` throws once `zip_close` has failed; empty if this entry had no
    // trouble.
    std::exception_ptr failure;
};

// Called by libzip, so it must not throw: a failure is kept for the caller to rethrow.
zip_int64_t provide(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) noexcept
{
    auto& provider = *static_cast<Provider*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        // Starts from the front again, so an entry can be opened more than once.
        provider.position = 0;
        return 0;
    case ZIP_SOURCE_READ: {
        // Lets a stop request break off `zip_close`, which would otherwise run to its end.
        if (provider.stop.stop_requested()) {
            provider.failure = std::make_exception_ptr(CancellationError());
            zip_error_set(&provider.error, ZIP_ER_CANCELLED, 0);
            return -1;
        }
        if (provider.position > provider.bytes.size()) {
            provider.failure
                = std::make_exception_ptr(QuilletError(Code::outputFailed, "slice outside the entry's bytes"));
            zip_error_set(&provider.error, ZIP_ER_INVAL, 0);
            return -1;
        }
        // With 300 bytes left, a request for 8192 gets at most 300, and the following one gets 0,
        // the end. The check above keeps the unsigned subtraction from wrapping.
        const std::uint64_t count
            = std::min<std::uint64_t>({length, creationBuffer, provider.bytes.size() - provider.position});
        std::copy_n(provider.bytes.data() + provider.position, count, static_cast<std::byte*>(data));
        provider.position += count;
        return static_cast<zip_int64_t>(count);
    }
    // The provider's memory is owned by `create`, so libzip has nothing to free.
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_STAT: {
        if (length < sizeof(zip_stat_t))
            return -1;
        auto* status = static_cast<zip_stat_t*>(data);
        zip_stat_init(status);
        status->size = provider.bytes.size();
        status->mtime = provider.modified;
        // Names the fields that were filled in; libzip ignores the others.
        status->valid = ZIP_STAT_SIZE | ZIP_STAT_MTIME;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&provider.error, data, length);
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default:
        zip_error_set(&provider.error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

// Turns the nonzero status of a libzip setter into an exception, with `what` naming the step that
// failed.
void requireWritten(int status, zip_t* archive, const char* what)
{
    if (status != 0)
        throw QuilletError(Code::outputFailed, std::string(what) + ": " + libzipError(archive));
}

// libzip marks only names that are not plain ASCII as UTF-8; every name here is UTF-8, so every
// header says so (ASCII is UTF-8 too).
void markNamesUTF8(std::vector<std::byte>& bytes)
{
    // The flags are two bytes with the low one first, at offset 8 of a central header and 6 of a
    // local one. The UTF-8 mark is bit 11, so 0x08 goes into the second byte, at 9 and at 7.
    for (const auto& record : ZIPValidator::records(bytes)) {
        bytes[record.centralOffset + 9] |= std::byte{0x08};
        bytes[record.localOffset + 7] |= std::byte{0x08};
    }
}

} // namespace

// Counts every record of the central directory, folders and resource copies included, so it can be
// higher than what `decode` returns. Nothing is inflated.
std::int64_t directoryCount(std::span<const std::byte> archive)
{
    return static_cast<std::int64_t>(ZIPValidator::records(archive).size());
}

// Returns the number of regular files and calls `consume` once for each, in directory order, after
// its content was checked. A later entry can still fail, so a consumer may have received files of
// an archive that is refused in the end.
std::int64_t decode(std::span<const std::byte> bytes, const Consumer& consume, std::stop_token stop)
{
    if (static_cast<std::int64_t>(bytes.size()) > maximumArchiveBytes)
        throw QuilletError(Code::workloadTooLarge, "archive over the limit");
    // The structural check comes before libzip sees the bytes, and its records are the measure for
    // everything libzip reports.
    const std::vector<ZIPValidator::Record> records = ZIPValidator::records(bytes);
    const Archive archive = openForReading(bytes);
    const zip_int64_t available = zip_get_num_entries(archive.get(), 0);
    // Keys of every accepted entry, files and folders alike, to find names that collide. The two
    // sets below tell apart which keys stand for files and which for folders, including folders
    // known only from a longer path.
    std::set<std::string> allKeys;
    std::set<std::string> fileKeys;
    std::set<std::string> folderKeys;
    // Never below `maximumExpansion` itself, as the size counts as at least 1.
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
        // Keeps the index into `records` in range. Entry and record are paired by position, and
        // `requireSameEntry` refuses a pair that differs.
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
        // The upper half of the attributes is a Unix mode and 0x4000 its directory type:
        // 0x41ED0000 is a folder, while 0x81800000, which `create` sets, is a regular file.
        const bool isFolder = endsWithSeparator || ((record.externalAttributes >> 16) & 0xF000) == 0x4000;
        // Without its slash, "a/" has the same key as "a", so a folder and a file of one name
        // collide.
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
        // Resource copies were passed over above and take no key, though they count as entries.
        if (!allKeys.insert(SafeNames::key(path)).second)
            throw QuilletError(Code::unsafePath, "two entries with the same name key");
        std::string prefix;
        // Walks the parent folders only: "a/b/c.txt" gives "a" and "a/b". A file "a" listed
        // earlier is refused here; one listed later meets the folder key "a" in the check further
        // down.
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
        // A compressed size of 0 counts as 1, so an empty file passes, while a large size declared
        // over no data does not.
        if (folderKeys.contains(key) || status.size > static_cast<std::uint64_t>(maximumEntryBytes)
            || compressed > bytes.size()
            || status.size > static_cast<std::uint64_t>(maximumExpansion) * std::max<std::uint64_t>(compressed, 1))
            throw QuilletError(Code::workloadTooLarge, "entry over a size or expansion limit");
        fileKeys.insert(key);
        planned.push_back(Planned{entryIndex, std::move(path), status});
    }
    // Fewer entries than records means libzip passed over something the check saw. An archive of
    // folders alone is refused as well.
    if (entries != records.size() || planned.empty())
        throw QuilletError(Code::invalidArchive, "entries missing or no regular file");

    for (const auto& file : planned)
        consume(file.path, extract(archive.get(), file.index, file.status, totals, stop));
    return static_cast<std::int64_t>(planned.size());
}

// The transaction is touched only in the last step, so any failure before that leaves it without
// an archive.
void create(std::span<const std::filesystem::path> inputs, OutputTransaction& transaction, std::stop_token stop)
{
    const std::vector<FilePlanEntry> plan = FilePlanning::plan(inputs, FileOptions{FileOptions::CreateZIP{}}, stop);
    std::int64_t total = 0;
    for (const auto& entry : plan) {
        total += entry.bytes;
        // Extraction refuses hidden names, so such an archive is never made.
        if (isHidden(entry.outputName))
            throw QuilletError(Code::unsupportedInput, "hidden file in an archive");
    }
    if (total > maximumPackedBytes)
        throw QuilletError(Code::workloadTooLarge, "files to pack over the limit");

    zip_error_t error;
    zip_error_init(&error);
    // Starts empty and receives the archive when it is closed.
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (buffer == nullptr)
        throw QuilletError(Code::outputFailed, "zip buffer: " + libzipError(error));
    // One reference for the archive and one kept here, to read the bytes after closing it.
    zip_source_keep(buffer);
    const Source kept(buffer);
    // Before the archive, which may still call them while it is discarded.
    std::vector<std::unique_ptr<Provider>> providers;
    // Opening takes over one of the two references. If it fails, that one is freed by hand and
    // `kept` frees the other.
    Archive archive(zip_open_from_source(buffer, ZIP_TRUNCATE, &error));
    if (!archive) {
        zip_source_free(buffer);
        throw QuilletError(Code::outputFailed, "zip create: " + libzipError(error));
    }
    zip_error_fini(&error);

    // One time for all entries; the files' own dates are not carried over.
    const std::time_t now = std::time(nullptr);
    for (const auto& entry : plan) {
        throwIfStopRequested(stop);
        auto provider = std::make_unique<Provider>();
        // `id` is the position in `inputs`. All files are loaded before the close, so they are in
        // memory together.
        provider->bytes = FileSafety::read(inputs[static_cast<std::size_t>(entry.id)], maximumPackedBytes, stop);
        provider->modified = now;
        provider->stop = stop;
        zip_error_init(&provider->error);
        Source source(zip_source_function(archive.get(), provide, provider.get()));
        if (!source)
            throw QuilletError(Code::outputFailed, "zip source: " + libzipError(archive.get()));
        const zip_int64_t index = zip_file_add(archive.get(), entry.outputName.c_str(), source.get(), ZIP_FL_ENC_UTF_8);
        if (index < 0)
            throw QuilletError(Code::outputFailed, "zip add: " + libzipError(archive.get()));
        // The add succeeded, so the archive now frees the source; holding on to it would free it
        // twice.
        source.release();
        const auto added = static_cast<zip_uint64_t>(index);
        // Stored as is, without compression, so an entry takes as many bytes as its file.
        requireWritten(zip_set_file_compression(archive.get(), added, ZIP_CM_STORE, 0), archive.get(), "zip store");
        // The Unix mode belongs in the upper 16 bits: 0x8180, a regular file for its owner to read
        // and write, becomes 0x81800000.
        requireWritten(zip_file_set_external_attributes(
                           archive.get(), added, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(S_IFREG | 0600) << 16),
            archive.get(), "zip attributes");
        requireWritten(zip_file_set_mtime(archive.get(), added, now, 0), archive.get(), "zip date");
        providers.push_back(std::move(provider));
    }
    // The providers are asked before libzip's own message is used, since a stored exception, such
    // as a cancellation, says more than the code libzip was given.
    if (zip_close(archive.get()) != 0) {
        for (const auto& provider : providers) {
            if (provider->failure)
                std::rethrow_exception(provider->failure);
        }
        throw QuilletError(Code::outputFailed, "zip close: " + libzipError(archive.get()));
    }
    // `zip_close` freed the archive when it succeeded, so the holder must let go without
    // discarding it.
    archive.release();
    // Frees the loaded inputs before the archive is copied out of the buffer, which lowers the
    // peak of memory.
    providers.clear();

    std::vector<std::byte> bytes;
    zip_stat_t status;
    zip_stat_init(&status);
    if (zip_source_open(buffer) != 0)
        throw QuilletError(Code::outputVerificationFailed, "archive bytes absent");
    // A failed status or a short read leaves `bytes` empty, so each of these ends in the one check
    // after the close.
    if (zip_source_stat(buffer, &status) == 0 && (status.valid & ZIP_STAT_SIZE)) {
        bytes.resize(status.size);
        if (zip_source_read(buffer, bytes.data(), bytes.size()) != static_cast<zip_int64_t>(bytes.size()))
            bytes.clear();
    }
    zip_source_close(buffer);
    if (bytes.empty())
        throw QuilletError(Code::outputVerificationFailed, "archive bytes absent");

    markNamesUTF8(bytes);
    // Reads the archive back after the flags were changed, so the bytes that are checked are those
    // written. The content is dropped, and the file count must match the inputs.
    const std::int64_t decoded = decode(
        bytes, [](const std::string&, std::vector<std::byte>) {}, stop);
    if (decoded != static_cast<std::int64_t>(inputs.size()))
        throw QuilletError(Code::outputVerificationFailed, "archive decodes to another file count");
    transaction.write(bytes, archiveName, stop);
}

} // namespace Quillet::ArchiveProcessor

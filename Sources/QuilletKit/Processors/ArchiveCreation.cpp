#include "Processors/ArchiveProcessor.h"

#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Files/FileSafety.h"
#include "Processors/ArchiveLibzip.h"
#include "Processors/FilePlanning.h"
#include "Processors/ZIPValidator.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <memory>
#include <optional>
#include <span>

#include <sys/stat.h>

namespace Quillet::ArchiveProcessor {

namespace {

using Code = QuilletError::Code;
using namespace Libzip;

// One entry's bytes for the writer, read from the input in slices straight into the writer's
// buffer: no copy of the input is held.
struct Provider
{
    const std::filesystem::path* file = nullptr;
    std::uint64_t size = 0; // as planned; the read must give exactly this
    std::optional<FileSafety::InPlaceInput> input; // while the writer has the entry open
    // Offset in the scratch bytes of the next slice; set back to 0 by each successful open.
    std::uint64_t position = 0;
    std::time_t modified = 0;
    std::stop_token stop;
    // What libzip is told when it asks with ZIP_SOURCE_ERROR; it carries a code, while `failure`
    // carries the exception itself.
    zip_error_t error{};
    std::exception_ptr failure;
};

// Records a failure twice, as a code for libzip and as an exception for `create`, and returns the
// -1 that makes libzip stop, so that a case of `provide` can return it directly.
zip_int64_t failed(Provider& provider, std::exception_ptr failure, int code) noexcept
{
    provider.failure = std::move(failure);
    zip_error_set(&provider.error, code, 0);
    return -1;
}

// Called by libzip, so it must not throw: a failure is kept for the caller to rethrow.
zip_int64_t provide(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) noexcept
{
    auto& provider = *static_cast<Provider*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN: {
        if (provider.input)
            return failed(provider, std::make_exception_ptr(QuilletError(Code::outputFailed, "entry opened twice")),
                ZIP_ER_INVAL);
        try {
            provider.input.emplace(FileSafety::openInPlace(*provider.file, maximumPackedBytes, provider.stop));
            if (static_cast<std::uint64_t>(provider.input->size()) != provider.size)
                throw QuilletError(Code::inputChanged, "size differs from the plan");
            // An empty entry has had its only read.
            if (provider.size == 0)
                provider.input->requireUnchanged();
        } catch (...) {
            provider.input.reset();
            return failed(provider, std::current_exception(), ZIP_ER_READ);
        }
        provider.position = 0;
        return 0;
    }
    case ZIP_SOURCE_READ: {
        if (provider.stop.stop_requested())
            return failed(provider, std::make_exception_ptr(CancellationError()), ZIP_ER_CANCELLED);
        if (!provider.input || provider.position > provider.size)
            return failed(provider,
                std::make_exception_ptr(QuilletError(Code::outputFailed, "slice outside the entry's bytes")),
                ZIP_ER_INVAL);
        const std::uint64_t count
            = std::min<std::uint64_t>({length, creationBuffer, provider.size - provider.position});
        try {
            provider.input->readAt(static_cast<std::int64_t>(provider.position),
                std::span(static_cast<std::byte*>(data), static_cast<std::size_t>(count)));
            provider.position += count;
            // After the last slice, as a whole read checks after its last piece.
            if (count > 0 && provider.position == provider.size)
                provider.input->requireUnchanged();
        } catch (...) {
            return failed(provider, std::current_exception(), ZIP_ER_READ);
        }
        return static_cast<zip_int64_t>(count);
    }
    case ZIP_SOURCE_CLOSE:
        provider.input.reset();
        return 0;
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_STAT: {
        if (length < sizeof(zip_stat_t))
            return -1;
        auto* status = static_cast<zip_stat_t*>(data);
        zip_stat_init(status);
        status->size = provider.size;
        status->mtime = provider.modified;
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

// The archive's own bytes, written by libzip straight into one buffer sized for them.
struct Sink
{
    // The last complete archive, the only bytes that the read commands and ZIP_SOURCE_STAT show;
    // empty until the first commit.
    std::vector<std::byte> committed;
    // The archive being written, kept apart so that a rollback leaves `committed` as it was.
    std::vector<std::byte> pending;
    // Capacity to reserve when writing begins. It is a hint, not a limit: `pending` still grows
    // past it if needed.
    std::size_t expected = 0;
    std::uint64_t readPosition = 0;
    std::uint64_t writePosition = 0;
    zip_error_t error{};
};

// Plays the part of a file for libzip. Reading and writing have separate buffers and positions,
// and a write becomes readable only at ZIP_SOURCE_COMMIT_WRITE.
zip_int64_t sink(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) noexcept
{
    auto& sink = *static_cast<Sink*>(state);
    try {
        switch (command) {
        case ZIP_SOURCE_OPEN:
            sink.readPosition = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            // The inner minimum keeps the unsigned subtraction from wrapping. With 10 bytes
            // committed, position 4 and length 100 give 6, and position 10 gives 0, the end.
            const std::uint64_t count = std::min<std::uint64_t>(
                length, sink.committed.size() - std::min<std::uint64_t>(sink.readPosition, sink.committed.size()));
            std::copy_n(sink.committed.data() + sink.readPosition, count, static_cast<std::byte*>(data));
            sink.readPosition += count;
            return static_cast<zip_int64_t>(count);
        }
        case ZIP_SOURCE_SEEK: {
            // libzip works out the new offset from the request in `data` and sets the error itself
            // when it falls outside the bytes.
            const zip_int64_t position
                = zip_source_seek_compute_offset(sink.readPosition, sink.committed.size(), data, length, &sink.error);
            if (position < 0)
                return -1;
            sink.readPosition = static_cast<std::uint64_t>(position);
            return 0;
        }
        case ZIP_SOURCE_TELL:
            return static_cast<zip_int64_t>(sink.readPosition);
        case ZIP_SOURCE_BEGIN_WRITE:
            sink.pending.clear();
            sink.pending.reserve(sink.expected);
            sink.writePosition = 0;
            return 0;
        case ZIP_SOURCE_WRITE: {
            // Writing after a seek back replaces bytes without cutting the rest: with 100 bytes
            // pending, 30 written at 20 end at 50 and the size stays 100. Only an end past the
            // size extends it.
            const std::uint64_t end = sink.writePosition + length;
            if (end > sink.pending.size())
                sink.pending.resize(end);
            std::copy_n(static_cast<const std::byte*>(data), length, sink.pending.data() + sink.writePosition);
            sink.writePosition = end;
            return static_cast<zip_int64_t>(length);
        }
        case ZIP_SOURCE_SEEK_WRITE: {
            const zip_int64_t position
                = zip_source_seek_compute_offset(sink.writePosition, sink.pending.size(), data, length, &sink.error);
            if (position < 0)
                return -1;
            sink.writePosition = static_cast<std::uint64_t>(position);
            return 0;
        }
        case ZIP_SOURCE_TELL_WRITE:
            return static_cast<zip_int64_t>(sink.writePosition);
        case ZIP_SOURCE_COMMIT_WRITE:
            // Moved rather than copied, so that two whole archives are not in memory at once.
            sink.committed = std::move(sink.pending);
            sink.pending = {};
            return 0;
        case ZIP_SOURCE_ROLLBACK_WRITE:
            sink.pending = {};
            return 0;
        case ZIP_SOURCE_REMOVE:
            sink.committed = {};
            return 0;
        case ZIP_SOURCE_STAT: {
            // The caller's buffer must have room for the whole structure before it is filled in.
            if (length < sizeof(zip_stat_t))
                return -1;
            auto* status = static_cast<zip_stat_t*>(data);
            zip_stat_init(status);
            status->size = sink.committed.size();
            status->valid = ZIP_STAT_SIZE;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_CLOSE:
        case ZIP_SOURCE_FREE:
            return 0;
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&sink.error, data, length);
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS,
                ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE, ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE,
                ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE, ZIP_SOURCE_REMOVE, -1);
        default:
            zip_error_set(&sink.error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    } catch (...) {
        // Only allocation can fail here.
        zip_error_set(&sink.error, ZIP_ER_MEMORY, 0);
        return -1;
    }
}

// For the libzip setters that return 0 on success; the reason is taken from the archive, so it
// must still be open.
void requireWritten(int status, zip_t* archive, const char* what)
{
    if (status != 0)
        throw QuilletError(Code::outputFailed, std::string(what) + ": " + libzipError(archive));
}

// libzip marks only names that are not plain ASCII as UTF-8; every name here is UTF-8, so every
// header says so (ASCII is UTF-8 too).
void markNamesUTF8(std::vector<std::byte>& bytes)
{
    // The UTF-8 mark is bit 11 of the 16-bit flags, thus 0x08 in their second byte: flags start at
    // offset 8 in a central header and at 6 in a local one. Both copies are set so that they
    // agree, and the file data and its CRC-32 stay untouched.
    for (const auto& record : ZIPValidator::records(bytes)) {
        bytes[record.centralOffset + 9] |= std::byte{0x08};
        bytes[record.localOffset + 7] |= std::byte{0x08};
    }
}

} // namespace

// The size asked for beforehand only decides how much to reserve, cut to 0 to `limit`: with a
// limit of 1000, a 4000-byte file reserves 1000. The content is what `stream` delivers, and an
// exception from it passes through.
std::vector<std::byte> readWhole(const std::filesystem::path& file, std::int64_t limit, std::stop_token stop)
{
    std::vector<std::byte> content;
    content.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(FileSafety::inputSize(file), 0, limit)));
    FileSafety::stream(
        file, limit,
        [&content](std::span<const std::byte> piece) { content.insert(content.end(), piece.begin(), piece.end()); },
        std::move(stop));
    return content;
}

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
    Sink output;
    // Room for every header as well, so the buffer is allocated once.
    output.expected = static_cast<std::size_t>(total) + plan.size() * 1024 + 1024;
    zip_error_init(&output.error);
    zip_source_t* destination = zip_source_function_create(sink, &output, &error);
    if (destination == nullptr)
        throw QuilletError(Code::outputFailed, "zip output: " + libzipError(error));
    // Before the archive, which may still call them while it is discarded.
    std::vector<std::unique_ptr<Provider>> providers;
    Archive archive(zip_open_from_source(destination, ZIP_TRUNCATE, &error));
    if (!archive) {
        zip_source_free(destination);
        throw QuilletError(Code::outputFailed, "zip create: " + libzipError(error));
    }
    zip_error_fini(&error);

    const std::time_t now = std::time(nullptr);
    for (const auto& entry : plan) {
        throwIfStopRequested(stop);
        auto provider = std::make_unique<Provider>();
        provider->file = &inputs[static_cast<std::size_t>(entry.id)];
        provider->size = static_cast<std::uint64_t>(entry.bytes);
        provider->modified = now;
        provider->stop = stop;
        zip_error_init(&provider->error);
        Source source(zip_source_function(archive.get(), provide, provider.get()));
        if (!source)
            throw QuilletError(Code::outputFailed, "zip source: " + libzipError(archive.get()));
        const zip_int64_t index = zip_file_add(archive.get(), entry.outputName.c_str(), source.get(), ZIP_FL_ENC_UTF_8);
        if (index < 0)
            throw QuilletError(Code::outputFailed, "zip add: " + libzipError(archive.get()));
        static_cast<void>(source.release()); // now the archive's
        const auto added = static_cast<zip_uint64_t>(index);
        requireWritten(zip_set_file_compression(archive.get(), added, ZIP_CM_STORE, 0), archive.get(), "zip store");
        requireWritten(zip_file_set_external_attributes(
                           archive.get(), added, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(S_IFREG | 0600) << 16),
            archive.get(), "zip attributes");
        requireWritten(zip_file_set_mtime(archive.get(), added, now, 0), archive.get(), "zip date");
        providers.push_back(std::move(provider));
    }
    if (zip_close(archive.get()) != 0) {
        for (const auto& provider : providers) {
            if (provider->failure)
                std::rethrow_exception(provider->failure);
        }
        throw QuilletError(Code::outputFailed, "zip close: " + libzipError(archive.get()));
    }
    static_cast<void>(archive.release()); // zip_close freed it
    providers.clear();

    std::vector<std::byte> bytes = std::move(output.committed);
    if (bytes.empty())
        throw QuilletError(Code::outputVerificationFailed, "archive bytes absent");

    markNamesUTF8(bytes);
    const std::int64_t decoded = verify(bytes, stop);
    if (decoded != static_cast<std::int64_t>(inputs.size()))
        throw QuilletError(Code::outputVerificationFailed, "archive decodes to another file count");
    transaction.write(bytes, archiveName, stop);
}

} // namespace Quillet::ArchiveProcessor

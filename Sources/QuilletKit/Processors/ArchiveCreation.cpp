#include "Processors/ArchiveProcessor.h"

#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Engine/FilePlanning.h"
#include "Engine/FileSafety.h"
#include "Processors/ArchiveLibzip.h"
#include "Processors/ZIPValidator.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <memory>

#include <sys/stat.h>

namespace Quillet::ArchiveProcessor {

namespace {

using Code = QuilletError::Code;
using namespace Libzip;

// One entry's bytes for the writer, handed over in slices.
struct Provider
{
    std::vector<std::byte> bytes;
    std::uint64_t position = 0;
    std::time_t modified = 0;
    std::stop_token stop;
    zip_error_t error{};
    std::exception_ptr failure;
};

// Called by libzip, so it must not throw: a failure is kept for the caller to rethrow.
zip_int64_t provide(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) noexcept
{
    auto& provider = *static_cast<Provider*>(state);
    switch (command) {
    case ZIP_SOURCE_OPEN:
        provider.position = 0;
        return 0;
    case ZIP_SOURCE_READ: {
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
        const std::uint64_t count
            = std::min<std::uint64_t>({length, creationBuffer, provider.bytes.size() - provider.position});
        std::copy_n(provider.bytes.data() + provider.position, count, static_cast<std::byte*>(data));
        provider.position += count;
        return static_cast<zip_int64_t>(count);
    }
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

void requireWritten(int status, zip_t* archive, const char* what)
{
    if (status != 0)
        throw QuilletError(Code::outputFailed, std::string(what) + ": " + libzipError(archive));
}

// libzip marks only names that are not plain ASCII as UTF-8; every name here is UTF-8, so every
// header says so (ASCII is UTF-8 too).
void markNamesUTF8(std::vector<std::byte>& bytes)
{
    for (const auto& record : ZIPValidator::records(bytes)) {
        bytes[record.centralOffset + 9] |= std::byte{0x08};
        bytes[record.localOffset + 7] |= std::byte{0x08};
    }
}

} // namespace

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
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (buffer == nullptr)
        throw QuilletError(Code::outputFailed, "zip buffer: " + libzipError(error));
    // One reference for the archive and one kept here, to read the bytes after closing it.
    zip_source_keep(buffer);
    const Source kept(buffer);
    // Before the archive, which may still call them while it is discarded.
    std::vector<std::unique_ptr<Provider>> providers;
    Archive archive(zip_open_from_source(buffer, ZIP_TRUNCATE, &error));
    if (!archive) {
        zip_source_free(buffer);
        throw QuilletError(Code::outputFailed, "zip create: " + libzipError(error));
    }
    zip_error_fini(&error);

    const std::time_t now = std::time(nullptr);
    for (const auto& entry : plan) {
        throwIfStopRequested(stop);
        auto provider = std::make_unique<Provider>();
        provider->bytes = readWhole(inputs[static_cast<std::size_t>(entry.id)], maximumPackedBytes, stop);
        provider->modified = now;
        provider->stop = stop;
        zip_error_init(&provider->error);
        Source source(zip_source_function(archive.get(), provide, provider.get()));
        if (!source)
            throw QuilletError(Code::outputFailed, "zip source: " + libzipError(archive.get()));
        const zip_int64_t index = zip_file_add(archive.get(), entry.outputName.c_str(), source.get(), ZIP_FL_ENC_UTF_8);
        if (index < 0)
            throw QuilletError(Code::outputFailed, "zip add: " + libzipError(archive.get()));
        source.release();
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
    archive.release();
    providers.clear();

    std::vector<std::byte> bytes;
    zip_stat_t status;
    zip_stat_init(&status);
    if (zip_source_open(buffer) != 0)
        throw QuilletError(Code::outputVerificationFailed, "archive bytes absent");
    if (zip_source_stat(buffer, &status) == 0 && (status.valid & ZIP_STAT_SIZE)) {
        bytes.resize(status.size);
        if (zip_source_read(buffer, bytes.data(), bytes.size()) != static_cast<zip_int64_t>(bytes.size()))
            bytes.clear();
    }
    zip_source_close(buffer);
    if (bytes.empty())
        throw QuilletError(Code::outputVerificationFailed, "archive bytes absent");

    markNamesUTF8(bytes);
    const std::int64_t decoded = decode(
        bytes, [](const std::string&, std::span<const std::byte>) {}, stop);
    if (decoded != static_cast<std::int64_t>(inputs.size()))
        throw QuilletError(Code::outputVerificationFailed, "archive decodes to another file count");
    transaction.write(bytes, archiveName, stop);
}

} // namespace Quillet::ArchiveProcessor

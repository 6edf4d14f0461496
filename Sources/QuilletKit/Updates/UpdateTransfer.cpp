#include "Updates/UpdateTransfer.h"

#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Core/SystemError.h"
#include "Platform/SecureTransfer.h"
#include "Platform/SecureURL.h"
#include "Platform/UniqueFd.h"
#include "Processors/ArchiveProcessor.h"
#include "Updates/UpdateError.h"

#include <fcntl.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <string_view>

namespace Quillet::UpdateTransfer {

namespace {

constexpr long ok = 200;

// One GET: the body goes to `sink` while the status is 200, at most `limit` bytes.
struct Exchange
{
    std::int64_t limit = 0;
    std::int64_t received = 0;
    std::function<bool(const char*, std::size_t)> sink;
    // Why the receiver stopped the transfer, when it did.
    std::optional<UpdateError> refusal;
    std::stop_token stop;

    bool receive(std::string_view piece, long status)
    {
        if (status != ok) {
            refusal = UpdateError::unreachable;
            return false;
        }
        if (static_cast<std::int64_t>(piece.size()) > limit - received) {
            refusal = UpdateError::damaged;
            return false;
        }
        received += static_cast<std::int64_t>(piece.size());
        return sink(piece.data(), piece.size());
    }
};

// Performs a GET of `address` with the shared rules. Returns normally only for a complete 200 reply.
void get(const std::string& address,
    Exchange& exchange,
    const Transport& transport,
    std::chrono::milliseconds limit,
    std::optional<std::chrono::milliseconds> stall)
{
    throwIfStopRequested(exchange.stop);
    std::optional<SecureTransfer> transfer;
    try {
        transfer.emplace(address,
            TransferRules{.limit = limit, .stall = stall, .trustedCertificates = transport.trustedCertificates},
            exchange.stop);
    } catch (const TransferSetupFailure& failure) {
        if (failure.cause == TransferSetupFailure::Cause::noHandle)
            throw UpdateFailure(UpdateError::unreachable, "no transfer handle");
        throw UpdateFailure(UpdateError::unreachable, "transfer options refused");
    }
    const TransferResult result = transfer->perform(
        [&exchange](std::string_view piece, long status) { return exchange.receive(piece, status); });
    // A stop during the last piece still cancels: nothing after this point is done for a stopped check.
    throwIfStopRequested(exchange.stop);
    if (exchange.refusal)
        throw UpdateFailure(*exchange.refusal, "reply refused");
    const long status = transfer->status().value_or(0);
    if (result.outcome != TransferResult::Outcome::completed)
        throw UpdateFailure(UpdateError::unreachable, result.description);
    // An empty reply never reaches the receiver.
    if (status != ok)
        throw UpdateFailure(UpdateError::unreachable, "status " + std::to_string(status));
}

// Removes the file unless the download succeeded.
class PartialFile
{
public:
    explicit PartialFile(std::filesystem::path file) : m_file(std::move(file)) { }
    ~PartialFile()
    {
        if (!m_kept)
            ::unlink(m_file.c_str());
    }
    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;
    void keep() noexcept { m_kept = true; }

private:
    std::filesystem::path m_file;
    bool m_kept = false;
};

} // namespace

UpdateFeed::Entry fetchFeed(std::string_view address, const Transport& transport, std::stop_token stop)
{
    if (!isSecureURL(address))
        throw UpdateFailure(UpdateError::invalidFeed, "feed address may not be contacted");
    std::string document;
    Exchange exchange;
    exchange.limit = UpdateFeed::feedLimit;
    exchange.stop = stop;
    exchange.sink = [&document](const char* data, std::size_t length) {
        document.append(data, length);
        return true;
    };
    try {
        get(std::string(address), exchange, transport, transport.feedLimit, std::nullopt);
    } catch (const UpdateFailure& failure) {
        // A feed over its cap is not the expected document.
        if (failure.error() == UpdateError::damaged)
            throw UpdateFailure(UpdateError::invalidFeed, "feed too large");
        throw;
    }
    return UpdateFeed::parse(document);
}

std::vector<std::byte> downloadArchive(const UpdateFeed::Entry& entry,
    const BundleSignature::Key& publicKey,
    const std::filesystem::path& file,
    const Transport& transport,
    const Progress& progress,
    std::stop_token stop)
{
    if (!isSecureURL(entry.archiveAddress))
        throw UpdateFailure(UpdateError::invalidFeed, "archive address may not be contacted");
    if (entry.size < 1 || entry.size > UpdateFeed::archiveLimit)
        throw UpdateFailure(UpdateError::invalidFeed, "archive size out of range");
    const UniqueFd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd) {
        if (errno == ENOSPC || errno == EDQUOT)
            throw UpdateFailure(UpdateError::insufficientSpace, "create " + file.string());
        throw UpdateFailure(UpdateError::cannotInstall, "create " + file.string());
    }
    PartialFile partial(file);
    int writeError = 0;
    Exchange exchange;
    exchange.limit = entry.size;
    exchange.stop = stop;
    exchange.sink = [&](const char* data, std::size_t length) {
        for (std::size_t done = 0; done < length;) {
            const ssize_t wrote = ::write(fd.get(), data + done, length - done);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote < 0) {
                writeError = errno;
                return false;
            }
            done += static_cast<std::size_t>(wrote);
        }
        if (progress)
            progress(exchange.received, entry.size);
        return true;
    };
    try {
        get(entry.archiveAddress, exchange, transport, transport.downloadLimit, transport.stallLimit);
    } catch (const UpdateFailure&) {
        if (writeError == ENOSPC || writeError == EDQUOT)
            throw UpdateFailure(UpdateError::insufficientSpace, "write " + file.string());
        throw;
    }
    if (exchange.received != entry.size)
        throw UpdateFailure(UpdateError::damaged, "archive shorter than announced");
    if (::fsync(fd.get()) != 0)
        throw UpdateFailure(errno == ENOSPC || errno == EDQUOT ? UpdateError::insufficientSpace : UpdateError::damaged,
            "finish " + file.string());
    std::vector<std::byte> bytes;
    try {
        bytes = ArchiveProcessor::readWhole(file, entry.size, stop);
    } catch (const QuilletError& error) {
        throw UpdateFailure(UpdateError::damaged, "read back: " + error.detail());
    }
    const std::string_view message(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (static_cast<std::int64_t>(bytes.size()) != entry.size
        || !BundleSignature::signatureMatches(message, entry.signature, publicKey))
        throw UpdateFailure(UpdateError::damaged, "archive signature does not match");
    partial.keep();
    return bytes;
}

} // namespace Quillet::UpdateTransfer

#include "Updates/UpdateTransfer.h"

#include "Core/Cancellation.h"
#include "Core/QuilletError.h"
#include "Core/SystemError.h"
#include "Platform/SecureURL.h"
#include "Platform/UniqueFd.h"
#include "Processors/ArchiveProcessor.h"
#include "Updates/UpdateError.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <string>

namespace Quillet::UpdateTransfer {

namespace {

constexpr long ok = 200;
constexpr const char* systemCertificates = "/etc/ssl/certs/ca-certificates.crt";
constexpr const char* systemCertificateFolder = "/etc/ssl/certs";

struct EasyDeleter
{
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

struct SetupFailure
{
};

template <class Value> void set(CURL* handle, CURLoption option, Value value)
{
    if (curl_easy_setopt(handle, option, value) != CURLE_OK)
        throw SetupFailure{};
}

// One GET: the body goes to `sink` while the status is 200, at most `limit` bytes.
struct Exchange
{
    CURL* handle = nullptr;
    std::int64_t limit = 0;
    std::int64_t received = 0;
    std::function<bool(const char*, std::size_t)> sink;
    // Why the write callback stopped the transfer, when it did.
    std::optional<UpdateError> refusal;
    std::stop_token stop;
};

std::size_t receive(char* data, std::size_t size, std::size_t count, void* context)
{
    auto& exchange = *static_cast<Exchange*>(context);
    const std::size_t length = size * count;
    long status = 0;
    curl_easy_getinfo(exchange.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status != ok) {
        exchange.refusal = UpdateError::unreachable;
        return CURL_WRITEFUNC_ERROR;
    }
    if (static_cast<std::int64_t>(length) > exchange.limit - exchange.received) {
        exchange.refusal = UpdateError::damaged;
        return CURL_WRITEFUNC_ERROR;
    }
    exchange.received += static_cast<std::int64_t>(length);
    if (!exchange.sink(data, length))
        return CURL_WRITEFUNC_ERROR;
    return length;
}

int progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<Exchange*>(context)->stop.stop_requested() ? 1 : 0;
}

// Performs a GET of `address` with the shared rules. Returns normally only for a complete 200 reply.
void get(const std::string& address,
    Exchange& exchange,
    const Transport& transport,
    std::chrono::milliseconds limit,
    std::optional<std::chrono::milliseconds> stall)
{
    throwIfStopRequested(exchange.stop);
    Easy easy(curl_easy_init());
    if (!easy)
        throw UpdateFailure(UpdateError::unreachable, "no transfer handle");
    CURL* handle = easy.get();
    exchange.handle = handle;
    try {
        set(handle, CURLOPT_URL, address.c_str());
        set(handle, CURLOPT_PROTOCOLS_STR, "https");
        set(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        set(handle, CURLOPT_FOLLOWLOCATION, 0L);
        set(handle, CURLOPT_PROXY, "");
        set(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
        set(handle, CURLOPT_COOKIEFILE, static_cast<const char*>(nullptr));
        set(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        set(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        if (transport.trustedCertificates) {
            set(handle, CURLOPT_CAINFO, transport.trustedCertificates->c_str());
            set(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        } else {
            set(handle, CURLOPT_CAINFO, systemCertificates);
            set(handle, CURLOPT_CAPATH, systemCertificateFolder);
        }
        set(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(limit.count()));
        if (stall) {
            // Also the connection and the handshake must not hang for longer.
            set(handle, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(stall->count()));
            set(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
            set(handle, CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(stall->count() / 1000)));
        }
        set(handle, CURLOPT_NOSIGNAL, 1L);
        set(handle, CURLOPT_HTTPGET, 1L);
        set(handle, CURLOPT_WRITEFUNCTION, &receive);
        set(handle, CURLOPT_WRITEDATA, &exchange);
        set(handle, CURLOPT_NOPROGRESS, 0L);
        set(handle, CURLOPT_XFERINFOFUNCTION, &progress);
        set(handle, CURLOPT_XFERINFODATA, &exchange);
    } catch (const SetupFailure&) {
        throw UpdateFailure(UpdateError::unreachable, "transfer options refused");
    }
    const CURLcode result = curl_easy_perform(handle);
    // A stop during the last piece still cancels: nothing after this point is done for a stopped check.
    throwIfStopRequested(exchange.stop);
    if (exchange.refusal)
        throw UpdateFailure(*exchange.refusal, "reply refused");
    long status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);
    if (result != CURLE_OK)
        throw UpdateFailure(UpdateError::unreachable, curl_easy_strerror(result));
    // An empty reply never reaches the write callback.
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

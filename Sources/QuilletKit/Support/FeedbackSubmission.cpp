/*
 * Sends one feedback message over HTTPS with libcurl and reduces the exchange to accepted, rate
 * limited or unavailable. The address and body are prepared before a handle is created, so bad
 * input never reaches the network. During the blocking transfer, two callbacks share one
 * `Exchange` with the caller: one collects or refuses the reply body, the other watches for a stop
 * request. Afterwards the curl result, the HTTP status and the receipt are judged in that order.
 */
#include "Support/FeedbackSubmission.h"

#include <memory>

#include <curl/curl.h>

#include "Core/Cancellation.h"
#include "Core/DecodingError.h"
#include "Core/JSONReader.h"
#include "Core/QuilletError.h"
#include "Platform/SecureURL.h"

#include <nlohmann/json.hpp>

namespace Quillet {

namespace {

constexpr std::size_t longestReply = 4'096;
constexpr long accepted = 202;
constexpr long tooManyRequests = 429;
constexpr const char* systemCertificates = "/etc/ssl/certs/ca-certificates.crt";
constexpr const char* systemCertificateFolder = "/etc/ssl/certs";

// With this deleter the handle is released on every way out of the submission, including the early
// returns and the cancellation exception.
struct EasyDeleter
{
    void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter
{
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

// Thrown by `set` when libcurl refuses an option; the submission reports it as unavailable.
struct SetupFailure
{
};

// curl_easy_setopt is variadic and converts nothing, so the value must already have the type the
// option reads: long for numbers and switches, hence the 0L and 1L below, and curl_off_t for the
// `_LARGE` size.
template <class Value> void set(CURL* handle, CURLoption option, Value value)
{
    if (curl_easy_setopt(handle, option, value) != CURLE_OK)
        throw SetupFailure{};
}

// libcurl holds only a raw pointer to this object, so it must stay in place until the transfer
// returns.
struct Exchange
{
    CURL* handle = nullptr;
    std::string reply;
    // Set when the write callback stopped the transfer on purpose; the status then decides.
    bool refusedBody = false;
    std::stop_token stop;
};

// The body of a 202 up to the cap; any other status stops the transfer before its body is kept.
std::size_t receive(char* data, std::size_t size, std::size_t count, void* context)
{
    auto& exchange = *static_cast<Exchange*>(context);
    const std::size_t length = size * count;
    long status = 0;
    // The headers come before the body, so the status is already known when the first piece of
    // body arrives.
    curl_easy_getinfo(exchange.handle, CURLINFO_RESPONSE_CODE, &status);
    // The subtraction cannot wrap, because no append takes the reply past the cap. With 4,000
    // bytes held, a piece of 96 still fits and one of 97 stops the transfer.
    if (status != accepted || length > longestReply - exchange.reply.size()) {
        exchange.refusedBody = true;
        // This return value makes the transfer end with CURLE_WRITE_ERROR; `refusedBody` tells
        // that deliberate stop from other write errors.
        return CURL_WRITEFUNC_ERROR;
    }
    exchange.reply.append(data, length);
    return length;
}

int progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A non-zero return makes libcurl end the transfer with CURLE_ABORTED_BY_CALLBACK.
    return static_cast<Exchange*>(context)->stop.stop_requested() ? 1 : 0;
}

bool isReceiptFor(const std::string& reply, const std::string& id)
{
    // A DecodingError from parsing or from reading a key counts as no receipt. The identifier is
    // read only when "accepted" is true.
    try {
        const nlohmann::json document = JSONReader::parse(reply);
        const JSONReader receipt(document);
        receipt.requireObject();
        return receipt["accepted"].boolean() && receipt["id"].string() == id;
    } catch (const DecodingError&) {
        return false;
    }
}

} // namespace

std::optional<std::string> feedbackEndpoint(std::string_view baseAddress)
{
    const auto url = parseURL(baseAddress);
    // An empty path and "/" are both taken, and the result is rebuilt from host and port, so a
    // trailing slash is not doubled. A port "8443" is kept as ":8443" after the host.
    if (!url || !isSecureURL(*url) || url->query || (!url->path.empty() && url->path != "/"))
        return std::nullopt;
    return "https://" + url->host + (url->port ? ":" + *url->port : std::string()) + "/feedback";
}

FeedbackOutcome submitFeedback(const FeedbackMessage& message,
    std::string_view baseAddress,
    const FeedbackTransport& transport,
    std::stop_token stop)
{
    const std::optional<std::string> endpoint = feedbackEndpoint(baseAddress);
    if (!endpoint)
        return FeedbackError::unavailable;
    std::string body;
    try {
        body = message.encoded();
    } catch (const QuilletError&) {
        return FeedbackError::unavailable;
    }
    // A stop requested before this point throws here, before anything is contacted.
    throwIfStopRequested(stop);

    Easy easy(curl_easy_init());
    if (!easy)
        return FeedbackError::unavailable;
    CURL* handle = easy.get();
    Exchange exchange{handle, {}, false, stop};
    // curl_slist_append returns nothing on failure and leaves the list it was given alone.
    HeaderList headers(curl_slist_append(nullptr, "Content-Type: application/json"));
    if (!headers)
        return FeedbackError::unavailable;
    // No "Expect: 100-continue" round trip for larger bodies. Appending keeps the list's head.
    if (!curl_slist_append(headers.get(), "Expect:"))
        return FeedbackError::unavailable;

    // One refused option abandons the submission, so no request goes out with part of its settings
    // missing. libcurl copies the URL but keeps bare pointers to the body and the header list,
    // which must therefore outlive the transfer. The progress callback runs only because
    // CURLOPT_NOPROGRESS is set to 0.
    try {
        set(handle, CURLOPT_URL, endpoint->c_str());
        set(handle, CURLOPT_PROTOCOLS_STR, "https");
        set(handle, CURLOPT_REDIR_PROTOCOLS_STR, "https");
        set(handle, CURLOPT_FOLLOWLOCATION, 0L);
        // The desktop's proxy settings are not read, and none is taken from the environment.
        set(handle, CURLOPT_PROXY, "");
        set(handle, CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
        set(handle, CURLOPT_SSL_VERIFYPEER, 1L);
        set(handle, CURLOPT_SSL_VERIFYHOST, 2L);
        // With a caller's own certificates the folder is cleared as well; otherwise a default
        // folder built into libcurl could still add trusted authorities beside them.
        if (transport.trustedCertificates) {
            set(handle, CURLOPT_CAINFO, transport.trustedCertificates->c_str());
            set(handle, CURLOPT_CAPATH, static_cast<const char*>(nullptr));
        } else {
            set(handle, CURLOPT_CAINFO, systemCertificates);
            set(handle, CURLOPT_CAPATH, systemCertificateFolder);
        }
        set(handle, CURLOPT_TIMEOUT_MS, static_cast<long>(transport.limit.count()));
        set(handle, CURLOPT_NOSIGNAL, 1L);
        set(handle, CURLOPT_POST, 1L);
        set(handle, CURLOPT_POSTFIELDS, body.data());
        set(handle, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        set(handle, CURLOPT_HTTPHEADER, headers.get());
        set(handle, CURLOPT_WRITEFUNCTION, &receive);
        set(handle, CURLOPT_WRITEDATA, &exchange);
        set(handle, CURLOPT_NOPROGRESS, 0L);
        set(handle, CURLOPT_XFERINFOFUNCTION, &progress);
        set(handle, CURLOPT_XFERINFODATA, &exchange);
    } catch (const SetupFailure&) {
        return FeedbackError::unavailable;
    }

    const CURLcode result = curl_easy_perform(handle);
    // Only the progress callback aborts this way, and it does so once a stop is requested, so this
    // call throws.
    if (result == CURLE_ABORTED_BY_CALLBACK)
        throwIfStopRequested(stop);
    long status = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        return FeedbackError::unavailable;
    // A status arrived and its body was refused on purpose, or the exchange completed.
    const bool answered = result == CURLE_OK || (result == CURLE_WRITE_ERROR && exchange.refusedBody);
    // Status 0 means that no HTTP response was received.
    if (!answered || status == 0)
        return FeedbackError::unavailable;
    // This comes before the check of `result`, because a 429 that carries a body ends with
    // CURLE_WRITE_ERROR after `receive` refuses it.
    if (status == tooManyRequests)
        return FeedbackError::rateLimited;
    // Both halves are needed: a 500 with an empty body completes with CURLE_OK, while a 202 with
    // too long a body has the right status but ends in a write error.
    if (status != accepted || result != CURLE_OK)
        return FeedbackError::unavailable;
    if (!isReceiptFor(exchange.reply, message.id()))
        return FeedbackError::unavailable;
    return FeedbackAccepted{};
}

} // namespace Quillet

#include "Support/FeedbackSubmission.h"

#include <memory>

#include <curl/curl.h>

#include "Core/Cancellation.h"
#include "Core/DecodingError.h"
#include "Core/JSONReader.h"
#include "Core/QuilletError.h"
#include "Platform/SecureTransfer.h"
#include "Platform/SecureURL.h"

#include <nlohmann/json.hpp>

namespace Quillet {

namespace {

constexpr std::size_t longestReply = 4'096;
constexpr long accepted = 202;
constexpr long tooManyRequests = 429;
struct HeaderListDeleter
{
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

struct Exchange
{
    CURL* handle = nullptr;
    std::string reply;
    // Set when the write callback stopped the transfer on purpose; the status then decides.
    bool refusedBody = false;
};

// The body of a 202 up to the cap; any other status stops the transfer before its body is kept.
std::size_t receive(char* data, std::size_t size, std::size_t count, void* context)
{
    auto& exchange = *static_cast<Exchange*>(context);
    const std::size_t length = size * count;
    long status = 0;
    curl_easy_getinfo(exchange.handle, CURLINFO_RESPONSE_CODE, &status);
    if (status != accepted || length > longestReply - exchange.reply.size()) {
        exchange.refusedBody = true;
        return CURL_WRITEFUNC_ERROR;
    }
    exchange.reply.append(data, length);
    return length;
}

bool isReceiptFor(const std::string& reply, const std::string& id)
{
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
    throwIfStopRequested(stop);

    // curl_slist_append returns nothing on failure and leaves the list it was given alone.
    HeaderList headers(curl_slist_append(nullptr, "Content-Type: application/json"));
    if (!headers)
        return FeedbackError::unavailable;
    // No "Expect: 100-continue" round trip for larger bodies. Appending keeps the list's head.
    if (!curl_slist_append(headers.get(), "Expect:"))
        return FeedbackError::unavailable;

    Exchange exchange;
    std::optional<SecureTransfer> transfer;
    try {
        transfer.emplace(*endpoint,
            TransferRules{
                .limit = transport.limit, .stall = std::nullopt, .trustedCertificates = transport.trustedCertificates},
            stop);
        exchange.handle = transfer->handle();
        transfer->set(CURLOPT_POST, 1L);
        transfer->set(CURLOPT_POSTFIELDS, body.data());
        transfer->set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        transfer->set(CURLOPT_HTTPHEADER, headers.get());
        transfer->set(CURLOPT_WRITEFUNCTION, &receive);
        transfer->set(CURLOPT_WRITEDATA, &exchange);
    } catch (const TransferSetupFailure&) {
        return FeedbackError::unavailable;
    }
    CURL* handle = transfer->handle();

    const CURLcode result = transfer->perform();
    if (result == CURLE_ABORTED_BY_CALLBACK)
        throwIfStopRequested(stop);
    long status = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        return FeedbackError::unavailable;
    // A status arrived and its body was refused on purpose, or the exchange completed.
    const bool answered = result == CURLE_OK || (result == CURLE_WRITE_ERROR && exchange.refusedBody);
    if (!answered || status == 0)
        return FeedbackError::unavailable;
    if (status == tooManyRequests)
        return FeedbackError::rateLimited;
    if (status != accepted || result != CURLE_OK)
        return FeedbackError::unavailable;
    if (!isReceiptFor(exchange.reply, message.id()))
        return FeedbackError::unavailable;
    return FeedbackAccepted{};
}

} // namespace Quillet

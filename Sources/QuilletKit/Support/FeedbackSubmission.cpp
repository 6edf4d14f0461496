#include "Support/FeedbackSubmission.h"

#include "Core/Cancellation.h"
#include "Core/DecodingError.h"
#include "Core/JSONReader.h"
#include "Core/QuilletError.h"
#include "Platform/SecureTransfer.h"
#include "Platform/SecureURL.h"

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace Quillet {

namespace {

constexpr std::size_t longestReply = 4'096;
constexpr long accepted = 202;
constexpr long tooManyRequests = 429;
struct Exchange
{
    std::string reply;
    // Set when the receiver stopped the transfer on purpose; the status then decides.
    bool refusedBody = false;

    // The body of a 202 up to the cap; any other status stops the transfer before its body is kept.
    bool receive(std::string_view piece, long status)
    {
        if (status != accepted || piece.size() > longestReply - reply.size()) {
            refusedBody = true;
            return false;
        }
        reply.append(piece);
        return true;
    }
};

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
    throwIfStopRequested(stop);

    Exchange exchange;
    std::optional<SecureTransfer> transfer;
    try {
        transfer.emplace(*endpoint,
            TransferRules{
                .limit = transport.limit, .stall = std::nullopt, .trustedCertificates = transport.trustedCertificates},
            stop);
        // No "Expect: 100-continue" round trip for larger bodies.
        transfer->post(body, {"Content-Type: application/json", "Expect:"});
    } catch (const TransferSetupFailure&) {
        return FeedbackError::unavailable;
    }

    const TransferResult result = transfer->perform(
        [&exchange](std::string_view piece, long status) { return exchange.receive(piece, status); });
    if (result.outcome == TransferResult::Outcome::stopped)
        throwIfStopRequested(stop);
    const std::optional<long> status = transfer->status();
    if (!status)
        return FeedbackError::unavailable;
    // A status arrived and its body was refused on purpose, or the exchange completed.
    const bool completed = result.outcome == TransferResult::Outcome::completed;
    const bool answered = completed || (result.outcome == TransferResult::Outcome::refused && exchange.refusedBody);
    if (!answered || *status == 0)
        return FeedbackError::unavailable;
    if (*status == tooManyRequests)
        return FeedbackError::rateLimited;
    if (*status != accepted || !completed)
        return FeedbackError::unavailable;
    if (!isReceiptFor(exchange.reply, message.id()))
        return FeedbackError::unavailable;
    return FeedbackAccepted{};
}

} // namespace Quillet

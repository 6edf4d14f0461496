#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <variant>

#include "Support/FeedbackError.h"
#include "Support/FeedbackMessage.h"

namespace Quillet {

// How a submission travels. The defaults are what the application uses; tests shorten the limit and
// trust their own loopback server's certificate.
struct FeedbackTransport
{
    // The whole exchange, from connecting to the last byte of the reply.
    std::chrono::milliseconds limit{30'000};
    // PEM certificates to trust in place of the system's (/etc/ssl/certs); never read from the environment.
    std::optional<std::filesystem::path> trustedCertificates;
};

// The service took the message; its receipt named the message's identifier.
struct FeedbackAccepted
{
    bool operator==(const FeedbackAccepted&) const = default;
};

using FeedbackOutcome = std::variant<FeedbackAccepted, FeedbackError>;

// The address a submission goes to: `baseAddress` followed by "/feedback", or nothing when the base
// address is not usable (not exactly "https", no host, or with a user, password, path other than "/",
// query or fragment). A build without a usable address has no feedback service.
std::optional<std::string> feedbackEndpoint(std::string_view baseAddress);

// Sends `message` as one HTTPS POST of `message.encoded()` with "Content-Type: application/json" and waits
// for the reply, blocking the calling thread (run it off the interface thread). The outcome:
// - accepted: status 202 and a body of at most 4,096 bytes holding {"accepted": true, "id": <the message's id>};
// - rateLimited: status 429 (the body is not read);
// - unavailable: an unusable base address (nothing is contacted), a connection, certificate or transport
//   failure, the limit passing, any other status (redirects are never followed), a longer body, or a
//   receipt that is not JSON, lacks a key, is not accepted or names another identifier.
// One connection per call, never reused: no cookies are kept or sent, nothing is cached, no proxy or netrc
// is taken from the environment, and only https is ever spoken. Calling again with the same message
// repeats the same request. Throws CancellationError when `stop` is requested during the exchange; never
// throws anything else but allocation failure.
FeedbackOutcome submitFeedback(const FeedbackMessage& message,
    std::string_view baseAddress,
    const FeedbackTransport& transport = {},
    std::stop_token stop = {});

} // namespace Quillet

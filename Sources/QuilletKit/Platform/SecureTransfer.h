#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace Quillet {

// Thrown when libcurl gives no handle or refuses an option; each caller maps it to its own error.
struct TransferSetupFailure
{
    enum class Cause {
        noHandle,
        optionRefused,
    };
    Cause cause;
};

// How long one exchange may take and whom it trusts.
struct TransferRules
{
    // The whole exchange, from connecting to the last byte.
    std::chrono::milliseconds limit{30'000};
    // When set, connecting may take at most this long, and the exchange ends when no byte arrives for
    // this long (whole seconds, at least one).
    std::optional<std::chrono::milliseconds> stall;
    // PEM certificates to trust in place of the system's (/etc/ssl/certs); never read from the environment.
    std::optional<std::filesystem::path> trustedCertificates;
};

// How an exchange ended.
struct TransferResult
{
    enum class Outcome {
        // The whole reply arrived.
        completed,
        // The stop token was requested.
        stopped,
        // The receiver refused a piece of the body.
        refused,
        // Anything else: no connection, a certificate refused, a limit passed, ...
        failed,
    };
    Outcome outcome = Outcome::failed;
    // libcurl's own sentence for the outcome.
    std::string description;
};

// One libcurl handle for one HTTPS exchange with `address`, set up so that nothing outside the call
// decides where it goes: only https is spoken, redirects are never followed, no cookies are kept or sent,
// no proxy or netrc is taken from the environment, the peer and host are verified against the trusted
// certificates, and the exchange stops (Outcome::stopped) once `stop` is requested. It is a GET unless
// `post` makes it a POST; `perform` runs it. The constructor throws TransferSetupFailure. libcurl stays
// inside: no libcurl type shows here.
class SecureTransfer
{
public:
    // Gets each piece of the reply's body with the reply's status; returning false refuses the
    // piece and ends the exchange (Outcome::refused).
    using Receiver = std::function<bool(std::string_view piece, long status)>;

    SecureTransfer(const std::string& address, const TransferRules& rules, std::stop_token stop);
    // libcurl keeps a pointer to this object for its callbacks.
    SecureTransfer(const SecureTransfer&) = delete;
    SecureTransfer& operator=(const SecureTransfer&) = delete;
    ~SecureTransfer();

    // Makes the exchange a POST of `body`, which must live until `perform` returns, with these
    // header lines ("Name: value"; "Name:" removes one libcurl would send). Throws
    // TransferSetupFailure (optionRefused) when libcurl refuses the body or a header.
    void post(std::string_view body, const std::vector<std::string>& headers);

    TransferResult perform(const Receiver& receive);

    // The status of the reply, 0 before one arrived; nothing when libcurl cannot tell.
    std::optional<long> status() const noexcept;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Quillet

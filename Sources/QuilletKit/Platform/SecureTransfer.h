#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

#include <curl/curl.h>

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

// One libcurl handle for one HTTPS exchange with `address`, set up so that nothing outside the call
// decides where it goes: only https is spoken, redirects are never followed, no cookies are kept or sent,
// no proxy or netrc is taken from the environment, the peer and host are verified against the trusted
// certificates, and the exchange stops (CURLE_ABORTED_BY_CALLBACK) once `stop` is requested. The caller
// adds its own method, headers and write callback with `set`, then calls `perform`. The constructor
// throws TransferSetupFailure.
class SecureTransfer
{
public:
    SecureTransfer(const std::string& address, const TransferRules& rules, std::stop_token stop);
    // libcurl keeps a pointer to this object for the progress callback.
    SecureTransfer(const SecureTransfer&) = delete;
    SecureTransfer& operator=(const SecureTransfer&) = delete;

    CURL* handle() const noexcept { return m_easy.get(); }

    // Throws TransferSetupFailure (optionRefused) when libcurl refuses the option.
    template <class Value> void set(CURLoption option, Value value)
    {
        if (curl_easy_setopt(handle(), option, value) != CURLE_OK)
            throw TransferSetupFailure{TransferSetupFailure::Cause::optionRefused};
    }

    CURLcode perform() noexcept { return curl_easy_perform(handle()); }

private:
    struct EasyDeleter
    {
        void operator()(CURL* handle) const noexcept { curl_easy_cleanup(handle); }
    };

    static int progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    std::unique_ptr<CURL, EasyDeleter> m_easy;
    std::stop_token m_stop;
};

} // namespace Quillet

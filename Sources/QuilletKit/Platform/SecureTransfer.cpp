#include "Platform/SecureTransfer.h"

#include <algorithm>
#include <utility>

namespace Quillet {

namespace {

constexpr const char* systemCertificates = "/etc/ssl/certs/ca-certificates.crt";
constexpr const char* systemCertificateFolder = "/etc/ssl/certs";

} // namespace

SecureTransfer::SecureTransfer(const std::string& address, const TransferRules& rules, std::stop_token stop)
    : m_easy(curl_easy_init()), m_stop(std::move(stop))
{
    if (!m_easy)
        throw TransferSetupFailure{TransferSetupFailure::Cause::noHandle};
    set(CURLOPT_URL, address.c_str());
    set(CURLOPT_PROTOCOLS_STR, "https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    set(CURLOPT_FOLLOWLOCATION, 0L);
    // The desktop's proxy settings are not read, and none is taken from the environment.
    set(CURLOPT_PROXY, "");
    set(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    set(CURLOPT_COOKIEFILE, static_cast<const char*>(nullptr));
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (rules.trustedCertificates) {
        set(CURLOPT_CAINFO, rules.trustedCertificates->c_str());
        set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    } else {
        set(CURLOPT_CAINFO, systemCertificates);
        set(CURLOPT_CAPATH, systemCertificateFolder);
    }
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(rules.limit.count()));
    if (rules.stall) {
        // Also the connection and the handshake must not hang for longer.
        set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(rules.stall->count()));
        set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        set(CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(rules.stall->count() / 1000)));
    }
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_NOPROGRESS, 0L);
    set(CURLOPT_XFERINFOFUNCTION, &SecureTransfer::progress);
    set(CURLOPT_XFERINFODATA, this);
}

int SecureTransfer::progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    return static_cast<const SecureTransfer*>(context)->m_stop.stop_requested() ? 1 : 0;
}

} // namespace Quillet

#include "Platform/SecureTransfer.h"

#include <algorithm>
#include <optional>
#include <utility>

#include <curl/curl.h>
#include <dlfcn.h>

namespace Quillet {

namespace {

constexpr const char* systemCertificates = "/etc/ssl/certs/ca-certificates.crt";
constexpr const char* systemCertificateFolder = "/etc/ssl/certs";

// libcurl and the thirty-odd libraries it brings (Kerberos, LDAP, SSH, ...) are loaded on the first
// transfer, not at the start of every program that could make one: most sessions of the window never
// send feedback or look for an update.
struct Curl
{
    decltype(&curl_easy_init) easyInit = nullptr;
    decltype(&curl_easy_cleanup) easyCleanup = nullptr;
    decltype(&curl_easy_setopt) easySetopt = nullptr;
    decltype(&curl_easy_getinfo) easyGetinfo = nullptr;
    decltype(&curl_easy_perform) easyPerform = nullptr;
    decltype(&curl_easy_strerror) easyStrerror = nullptr;
    decltype(&curl_slist_append) slistAppend = nullptr;
    decltype(&curl_slist_free_all) slistFreeAll = nullptr;
};

// Null when libcurl cannot be loaded: a transfer then gets no handle.
const Curl* curl()
{
    static const std::optional<Curl> loaded = []() -> std::optional<Curl> {
        void* handle = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return std::nullopt;
        const auto bind = [handle]<class Function>(Function& function, const char* name) {
            function = reinterpret_cast<Function>(dlsym(handle, name));
            return function != nullptr;
        };
        Curl library;
        if (bind(library.easyInit, "curl_easy_init") && bind(library.easyCleanup, "curl_easy_cleanup")
            && bind(library.easySetopt, "curl_easy_setopt") && bind(library.easyGetinfo, "curl_easy_getinfo")
            && bind(library.easyPerform, "curl_easy_perform") && bind(library.easyStrerror, "curl_easy_strerror")
            && bind(library.slistAppend, "curl_slist_append") && bind(library.slistFreeAll, "curl_slist_free_all"))
            return library;
        return std::nullopt;
    }();
    return loaded ? &*loaded : nullptr;
}

// Only handles and lists libcurl made are ever released, so it is loaded by then.
struct EasyDeleter
{
    void operator()(CURL* handle) const noexcept { curl()->easyCleanup(handle); }
};
struct HeaderListDeleter
{
    void operator()(curl_slist* list) const noexcept { curl()->slistFreeAll(list); }
};

} // namespace

struct SecureTransfer::State
{
    std::unique_ptr<CURL, EasyDeleter> easy;
    std::unique_ptr<curl_slist, HeaderListDeleter> headers;
    std::stop_token stop;
    const Receiver* receiver = nullptr;

    // Throws TransferSetupFailure (optionRefused) when libcurl refuses the option.
    template <class Value> void set(CURLoption option, Value value)
    {
        if (curl()->easySetopt(easy.get(), option, value) != CURLE_OK)
            throw TransferSetupFailure{TransferSetupFailure::Cause::optionRefused};
    }

    long currentStatus() const noexcept
    {
        long status = 0;
        curl()->easyGetinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
        return status;
    }

    static int progress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
    {
        return static_cast<const State*>(context)->stop.stop_requested() ? 1 : 0;
    }

    static std::size_t write(char* data, std::size_t size, std::size_t count, void* context)
    {
        const auto& state = *static_cast<const State*>(context);
        const std::size_t length = size * count;
        if (!(*state.receiver)(std::string_view(data, length), state.currentStatus()))
            return CURL_WRITEFUNC_ERROR;
        return length;
    }
};

SecureTransfer::SecureTransfer(const std::string& address, const TransferRules& rules, std::stop_token stop)
    : m_state(std::make_unique<State>())
{
    State& state = *m_state;
    const Curl* library = curl();
    state.easy.reset(library ? library->easyInit() : nullptr);
    state.stop = std::move(stop);
    if (!state.easy)
        throw TransferSetupFailure{TransferSetupFailure::Cause::noHandle};
    state.set(CURLOPT_URL, address.c_str());
    state.set(CURLOPT_PROTOCOLS_STR, "https");
    state.set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    state.set(CURLOPT_FOLLOWLOCATION, 0L);
    // The desktop's proxy settings are not read, and none is taken from the environment.
    state.set(CURLOPT_PROXY, "");
    state.set(CURLOPT_NETRC, static_cast<long>(CURL_NETRC_IGNORED));
    state.set(CURLOPT_COOKIEFILE, static_cast<const char*>(nullptr));
    state.set(CURLOPT_SSL_VERIFYPEER, 1L);
    state.set(CURLOPT_SSL_VERIFYHOST, 2L);
    if (rules.trustedCertificates) {
        state.set(CURLOPT_CAINFO, rules.trustedCertificates->c_str());
        state.set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    } else {
        state.set(CURLOPT_CAINFO, systemCertificates);
        state.set(CURLOPT_CAPATH, systemCertificateFolder);
    }
    state.set(CURLOPT_TIMEOUT_MS, static_cast<long>(rules.limit.count()));
    if (rules.stall) {
        // Also the connection and the handshake must not hang for longer.
        state.set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(rules.stall->count()));
        state.set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        state.set(CURLOPT_LOW_SPEED_TIME, std::max(1L, static_cast<long>(rules.stall->count() / 1000)));
    }
    state.set(CURLOPT_NOSIGNAL, 1L);
    state.set(CURLOPT_NOPROGRESS, 0L);
    state.set(CURLOPT_XFERINFOFUNCTION, &State::progress);
    state.set(CURLOPT_XFERINFODATA, &state);
    state.set(CURLOPT_HTTPGET, 1L);
    state.set(CURLOPT_WRITEFUNCTION, &State::write);
    state.set(CURLOPT_WRITEDATA, &state);
}

SecureTransfer::~SecureTransfer() = default;

void SecureTransfer::post(std::string_view body, const std::vector<std::string>& headers)
{
    State& state = *m_state;
    for (const std::string& header : headers) {
        // curl_slist_append returns nothing on failure and leaves the list it was given alone;
        // appending to a list keeps its head.
        curl_slist* list = curl()->slistAppend(state.headers.get(), header.c_str());
        if (list == nullptr)
            throw TransferSetupFailure{TransferSetupFailure::Cause::optionRefused};
        if (!state.headers)
            state.headers.reset(list);
    }
    state.set(CURLOPT_POST, 1L);
    state.set(CURLOPT_POSTFIELDS, body.data());
    state.set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    state.set(CURLOPT_HTTPHEADER, state.headers.get());
}

TransferResult SecureTransfer::perform(const Receiver& receive)
{
    State& state = *m_state;
    state.receiver = &receive;
    const CURLcode result = curl()->easyPerform(state.easy.get());
    state.receiver = nullptr;
    TransferResult outcome{TransferResult::Outcome::failed, curl()->easyStrerror(result)};
    if (result == CURLE_OK)
        outcome.outcome = TransferResult::Outcome::completed;
    else if (result == CURLE_ABORTED_BY_CALLBACK)
        outcome.outcome = TransferResult::Outcome::stopped;
    else if (result == CURLE_WRITE_ERROR)
        outcome.outcome = TransferResult::Outcome::refused;
    return outcome;
}

std::optional<long> SecureTransfer::status() const noexcept
{
    long status = 0;
    if (curl()->easyGetinfo(m_state->easy.get(), CURLINFO_RESPONSE_CODE, &status) != CURLE_OK)
        return std::nullopt;
    return status;
}

} // namespace Quillet

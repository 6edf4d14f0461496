#include "Engine/SHA256.h"

#include "Engine/FileSafety.h"
#include "Engine/QuilletError.h"

#include <array>
#include <memory>

#include <openssl/evp.h>

namespace Quillet::SHA256 {

namespace {

struct ContextDeleter
{
    void operator()(EVP_MD_CTX* context) const noexcept { EVP_MD_CTX_free(context); }
};

void require(int status)
{
    if (status != 1)
        throw QuilletError(QuilletError::Code::outputFailed, "SHA-256 failed");
}

} // namespace

FileDigest ofFile(const std::filesystem::path& file, std::int64_t limit, std::stop_token stop)
{
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    if (!context)
        throw QuilletError(QuilletError::Code::outputFailed, "no SHA-256 context");
    require(EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr));
    FileDigest digest;
    FileSafety::stream(
        file, limit,
        [&](std::span<const std::byte> piece) {
            require(EVP_DigestUpdate(context.get(), piece.data(), piece.size()));
            digest.bytes += static_cast<std::int64_t>(piece.size());
        },
        stop);
    std::array<unsigned char, EVP_MAX_MD_SIZE> value{};
    unsigned int length = 0;
    require(EVP_DigestFinal_ex(context.get(), value.data(), &length));
    constexpr char digits[] = "0123456789abcdef";
    digest.hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        digest.hex += digits[value[i] >> 4];
        digest.hex += digits[value[i] & 0xF];
    }
    return digest;
}

} // namespace Quillet::SHA256

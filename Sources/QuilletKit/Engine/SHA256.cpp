#include "Engine/SHA256.h"

#include "Engine/FileSafety.h"
#include "Engine/QuilletError.h"

#include <array>

#include <openssl/evp.h>

namespace Quillet::SHA256 {

namespace {

void require(int status)
{
    if (status != 1)
        throw QuilletError(QuilletError::Code::outputFailed, "SHA-256 failed");
}

} // namespace

void Hasher::Deleter::operator()(EVP_MD_CTX* context) const noexcept
{
    EVP_MD_CTX_free(context);
}

Hasher::Hasher() : m_context(EVP_MD_CTX_new())
{
    if (!m_context)
        throw QuilletError(QuilletError::Code::outputFailed, "no SHA-256 context");
    require(EVP_DigestInit_ex(m_context.get(), EVP_sha256(), nullptr));
}

Hasher::~Hasher() = default;

void Hasher::update(std::span<const std::byte> bytes)
{
    require(EVP_DigestUpdate(m_context.get(), bytes.data(), bytes.size()));
    // Counted only after OpenSSL accepted the piece, so a failed update leaves the count
    // unchanged.
    m_bytes += static_cast<std::int64_t>(bytes.size());
}

std::string Hasher::finish()
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> value{};
    unsigned int length = 0;
    require(EVP_DigestFinal_ex(m_context.get(), value.data(), &length));
    constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        // High four bits first: 0xAF becomes "af". The 32 bytes of a digest give 64 digits.
        hex += digits[value[i] >> 4];
        hex += digits[value[i] & 0xF];
    }
    return hex;
}

FileDigest ofFile(const std::filesystem::path& file, std::int64_t limit, std::stop_token stop)
{
    Hasher hasher;
    FileSafety::stream(file, limit, [&](std::span<const std::byte> piece) { hasher.update(piece); }, stop);
    const std::int64_t bytes = hasher.bytes();
    return FileDigest{hasher.finish(), bytes};
}

} // namespace Quillet::SHA256

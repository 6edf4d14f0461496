#include "Files/SHA256.h"

#include "Core/QuilletError.h"
#include "Files/FileSafety.h"

#include <array>
#include <memory>
#include <utility>

#include <openssl/evp.h>

namespace Quillet::SHA256 {

namespace {

void require(int status)
{
    if (status != 1)
        throw QuilletError(QuilletError::Code::outputFailed, "SHA-256 failed");
}

} // namespace

void DigestContextDeleter::operator()(EVP_MD_CTX* context) const noexcept
{
    EVP_MD_CTX_free(context);
}

Hasher::Hasher() : m_context(EVP_MD_CTX_new())
{
    // Fetched once and kept for the process: a fetch per hasher repeats a provider lookup for every
    // file, and a fetched digest may be shared by threads. Never freed, so no exit-time order matters.
    static EVP_MD* const sha256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    if (!m_context || !sha256)
        throw QuilletError(QuilletError::Code::outputFailed, "no SHA-256 context");
    require(EVP_DigestInit_ex2(m_context.get(), sha256, nullptr));
}

Hasher::Hasher(DigestContext context, std::int64_t bytes) noexcept : m_context(std::move(context)), m_bytes(bytes) { }

Hasher::~Hasher() = default;

Hasher Hasher::copy() const
{
    DigestContext context(EVP_MD_CTX_new());
    if (!context)
        throw QuilletError(QuilletError::Code::outputFailed, "no SHA-256 context");
    require(EVP_MD_CTX_copy_ex(context.get(), m_context.get()));
    return Hasher(std::move(context), m_bytes);
}

void Hasher::update(std::span<const std::byte> bytes)
{
    require(EVP_DigestUpdate(m_context.get(), bytes.data(), bytes.size()));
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
        hex += digits[value[i] >> 4];
        hex += digits[value[i] & 0xF];
    }
    return hex;
}

FileDigest ofFile(const std::filesystem::path& file, std::int64_t limit, std::stop_token stop)
{
    Hasher hasher;
    FileSafety::stream(
        file, limit, [&](std::span<const std::byte> piece) { hasher.update(piece); }, stop);
    const std::int64_t bytes = hasher.bytes();
    return FileDigest{hasher.finish(), bytes};
}

} // namespace Quillet::SHA256

#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stop_token>
#include <string>

typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace Quillet::SHA256 {

// Owns an OpenSSL digest context (EVP_MD_CTX_new); every digest of the library, signatures
// included, holds its context in one.
struct DigestContextDeleter
{
    void operator()(EVP_MD_CTX* context) const noexcept;
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

// Incremental SHA-256 (OpenSSL EVP, which uses the processor's SHA instructions). Throws
// outputFailed if the hash itself fails.
class Hasher
{
public:
    Hasher();
    ~Hasher();
    Hasher(const Hasher&) = delete;
    Hasher& operator=(const Hasher&) = delete;
    Hasher(Hasher&&) noexcept = default;
    Hasher& operator=(Hasher&&) noexcept = default;

    // A hasher that has taken the same bytes as this one, to go on apart from it.
    Hasher copy() const;
    void update(std::span<const std::byte> bytes);
    // 64 lower-case hexadecimal digits; the hasher is spent afterwards.
    std::string finish();
    std::int64_t bytes() const noexcept { return m_bytes; }

private:
    Hasher(DigestContext context, std::int64_t bytes) noexcept;

    DigestContext m_context;
    std::int64_t m_bytes = 0;
};

struct FileDigest
{
    // 64 lower-case hexadecimal digits.
    std::string hex;
    // The bytes handed to the hash.
    std::int64_t bytes = 0;

    bool operator==(const FileDigest&) const = default;
};

// Streams `file` through FileSafety::stream under `limit` into a Hasher. Throws what
// FileSafety::stream throws.
FileDigest ofFile(const std::filesystem::path& file, std::int64_t limit, std::stop_token stop = {});

} // namespace Quillet::SHA256

#include "Setup/BundleSignature.h"

#include "Core/HexDigits.h"
#include "Files/FileSafety.h"
#include "Files/SHA256.h"
#include "Platform/FileCalls.h"
#include "Platform/FolderListing.h"
#include "Platform/UniqueFd.h"
#include "Setup/InstallationError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

namespace Quillet::BundleSignature {

namespace {

// A hostile manifest cannot make the check allocate without bound.
constexpr std::int64_t manifestLimit = 16 * 1024 * 1024;
constexpr std::int64_t informationLimit = 64 * 1024;
constexpr std::int64_t fileLimit = std::int64_t{4} * 1024 * 1024 * 1024;
constexpr std::size_t entryLimit = 200'000;
constexpr int depthLimit = 64;
constexpr std::size_t signatureBytes = 64;
// Manifests of format 2 record the bundle folder's own mode; format 1 (no "format" key) predates that.
constexpr int manifestFormat = 2;
constexpr unsigned refusedModeBits = S_ISUID | S_ISGID | S_IWOTH;

// Why a bundle's entries cannot be listed or read; the callers turn it into their own error.
struct Refusal
{
    std::string detail;
};

// One line of the manifest before encoding. Fields that do not apply to the type keep their
// defaults: size and digest are set for files alone, the target for links alone.
struct Entry
{
    std::string path;
    std::string type;
    // Permission bits including setuid, setgid and sticky; 0 for a link.
    unsigned mode = 0;
    std::int64_t size = 0;
    std::string sha256;
    std::string target;

    bool operator==(const Entry&) const = default;
};

struct PKeyDeleter
{
    void operator()(EVP_PKEY* key) const noexcept { EVP_PKEY_free(key); }
};
using PKey = std::unique_ptr<EVP_PKEY, PKeyDeleter>;

// The regular file `relative` under `root`, read with no link on the way and at most `limit` bytes.
std::optional<std::string>
readSmallFile(const std::filesystem::path& root, std::string_view relative, std::int64_t limit)
{
    // Any QuilletError becomes an empty result, so callers cannot tell a missing file from a
    // linked or oversized one and report them alike.
    try {
        const auto bytes = FileSafety::read(root / relative, limit);
        return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } catch (const QuilletError&) {
        return std::nullopt;
    }
}

// True when the relative link `target`, met in the folder `folder` (relative to the bundle's root),
// stays inside the bundle.
bool staysInside(const std::string& folder, const std::string& target)
{
    if (target.empty() || target.front() == '/')
        return false;
    // Resolves the text alone, without touching the disk, so a dangling link is judged too. From
    // "Contents/MacOS", "../../x" empties the list and ends as "x", which is accepted;
    // "../../../x" needs a third pop and is refused.
    std::vector<std::string> parts;
    for (const auto& part : std::filesystem::path(folder))
        if (!part.empty())
            parts.push_back(part.string());
    for (const auto& part : std::filesystem::path(target)) {
        const std::string name = part.string();
        if (name.empty() || name == ".")
            continue;
        if (name == "..") {
            // Checked at every step rather than at the end, so a target that leaves the bundle and
            // comes back in by name is refused too. It also keeps `pop_back` from running on an
            // empty vector.
            if (parts.empty())
                return false;
            parts.pop_back();
        } else {
            parts.push_back(name);
        }
    }
    return true;
}

// The entries of a bundle and the mode of the bundle folder itself.
struct Listing
{
    unsigned rootMode = 0;
    std::vector<Entry> entries;
};

class Scanner
{
public:
    // Every entry below `root` but its own signature files, which the manifest cannot list, by path. The
    // bundle folder is examined through the descriptor that is walked: refused when setuid, setgid or
    // world-writable, since whoever may replace its Contents owns the program. With `fixRootMode` it is
    // given `bundleFolderMode` first.
    Listing scan(const std::filesystem::path& root, bool fixRootMode = false)
    {
        m_root = root;
        UniqueFd fd = FileCalls::openNoFollow(AT_FDCWD, root.string(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (!fd)
            throw Refusal{"bundle cannot be opened"};
        struct stat status
        {
        };
        if (::fstat(fd.get(), &status) != 0 || !S_ISDIR(status.st_mode))
            throw Refusal{"bundle cannot be examined"};
        if ((status.st_mode & refusedModeBits) != 0)
            throw Refusal{"bundle folder setuid, setgid or world-writable"};
        if (fixRootMode && (status.st_mode & 07777) != bundleFolderMode) {
            if (::fchmod(fd.get(), bundleFolderMode) != 0)
                throw Refusal{"bundle folder mode cannot be set"};
            status.st_mode = (status.st_mode & ~07777u) | bundleFolderMode;
        }
        walk(fd.get(), "", 0);
        std::sort(m_entries.begin(), m_entries.end(), [](const Entry& a, const Entry& b) { return a.path < b.path; });
        return {status.st_mode & 07777, std::move(m_entries)};
    }

private:
    void walk(int folderFD, const std::string& folder, int depth)
    {
        if (depth > depthLimit)
            throw Refusal{"bundle too deep"};
        // A second descriptor for the listing: `folderFD` stays its caller's.
        UniqueFd listFD(::openat(folderFD, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!listFD)
            throw Refusal{"folder cannot be listed"};
        std::vector<std::string> names;
        try {
            names = FolderListing(std::move(listFD), FileRole::input, folder.empty() ? "." : folder).names();
        } catch (const QuilletError&) {
            // A folder read only in part would let unlisted files pass the check.
            throw Refusal{"folder cannot be listed"};
        }
        for (const auto& name : names)
            add(folderFD, folder, name, depth);
    }

    void add(int folderFD, const std::string& folder, const std::string& name, int depth)
    {
        const std::string path = folder.empty() ? name : folder + "/" + name;
        if (path == manifestPath || path == signaturePath)
            return;
        if (m_entries.size() >= entryLimit)
            throw Refusal{"too many entries"};
        struct stat status
        {
        };
        if (::fstatat(folderFD, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            throw Refusal{"entry cannot be examined: " + path};
        const unsigned mode = status.st_mode & 07777;
        // A link's own mode means nothing on Linux.
        if (!S_ISLNK(status.st_mode) && (mode & refusedModeBits) != 0)
            throw Refusal{"setuid, setgid or world-writable: " + path};
        Entry entry{path, {}, mode, 0, {}, {}};
        if (S_ISLNK(status.st_mode)) {
            std::string target(4096, '\0');
            const ssize_t length = ::readlinkat(folderFD, name.c_str(), target.data(), target.size());
            if (length < 0 || static_cast<std::size_t>(length) >= target.size())
                throw Refusal{"link cannot be read: " + path};
            target.resize(static_cast<std::size_t>(length));
            if (!staysInside(folder, target))
                throw Refusal{"link leads out of the bundle: " + path};
            entry.type = "link";
            entry.mode = 0;
            entry.target = target;
            m_entries.push_back(std::move(entry));
        } else if (S_ISDIR(status.st_mode)) {
            entry.type = "directory";
            m_entries.push_back(std::move(entry));
            const UniqueFd child(::openat(folderFD, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (!child)
                throw Refusal{"folder cannot be opened: " + path};
            walk(child.get(), path, depth + 1);
        } else if (S_ISREG(status.st_mode)) {
            SHA256::FileDigest digest;
            try {
                digest = SHA256::ofFile(m_root / path, fileLimit);
            } catch (const QuilletError& error) {
                throw Refusal{"file cannot be read: " + path + ": " + error.detail()};
            }
            entry.type = "file";
            entry.sha256 = digest.hex;
            entry.size = digest.bytes;
            m_entries.push_back(std::move(entry));
        } else {
            throw Refusal{"special file: " + path};
        }
    }

    std::filesystem::path m_root;
    std::vector<Entry> m_entries;
};

// The mode is written as a decimal number, so 0755 appears as 493. The JSON object keeps its keys
// sorted, so the order of the assignments does not affect the text.
nlohmann::json encoded(const Entry& entry)
{
    nlohmann::json json = {{"path", entry.path}, {"type", entry.type}};
    if (entry.type == "file") {
        json["mode"] = entry.mode;
        json["size"] = entry.size;
        json["sha256"] = entry.sha256;
    } else if (entry.type == "directory") {
        json["mode"] = entry.mode;
    } else {
        json["target"] = entry.target;
    }
    return json;
}

// The manifest of `listing` in `format`; format 1 leaves the bundle folder's mode out.
std::string manifestText(std::string_view identifier, std::string_view team, const Listing& listing, int format)
{
    nlohmann::json files = nlohmann::json::array();
    for (const auto& entry : listing.entries)
        files.push_back(encoded(entry));
    nlohmann::json manifest = {{"identifier", identifier}, {"team", team}, {"files", files}};
    if (format >= 2) {
        manifest["format"] = format;
        manifest["mode"] = listing.rootMode;
    }
    return manifest.dump();
}

// Finds only direct children of Contents/Helpers; deeper bundles are reached when the callers
// recurse into a nested one. A missing or linked Helpers folder gives an empty list.
std::vector<std::filesystem::path> nestedBundles(const std::filesystem::path& bundle)
{
    std::vector<std::filesystem::path> nested;
    std::error_code error;
    const auto helpers = bundle / "Contents" / "Helpers";
    if (!std::filesystem::is_directory(std::filesystem::symlink_status(helpers, error)))
        return nested;
    // `is_directory` follows links, so the separate link test is needed to keep out a link to a
    // folder.
    for (const auto& item : std::filesystem::directory_iterator(helpers, error))
        if (item.path().extension() == ".app" && item.is_directory() && !item.is_symlink())
            nested.push_back(item.path());
    std::sort(nested.begin(), nested.end());
    return nested;
}

PKey privateKeyObject(const Key& privateKey)
{
    PKey key(EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, privateKey.data(), privateKey.size()));
    if (!key)
        throw QuilletError(QuilletError::Code::invalidOptions, "Ed25519 private key refused");
    return key;
}

// Writes beside the target and renames, so the final name never holds a partly written file. The
// explicit `fchmod` overrides the umask; the mode matters because an outer manifest records the
// mode of a nested bundle's signature files.
void writeFile(const std::filesystem::path& file, const std::string& bytes)
{
    const auto temporary = file.string() + ".new";
    {
        const UniqueFd fd(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!fd || ::write(fd.get(), bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())
            || ::fchmod(fd.get(), 0644) != 0)
            throw QuilletError(QuilletError::Code::outputFailed, "cannot write " + file.string());
    }
    if (::rename(temporary.c_str(), file.c_str()) != 0)
        throw QuilletError(QuilletError::Code::outputFailed, "cannot write " + file.string());
}

[[noreturn]] void refuse(std::string detail)
{
    throw InstallationFailure(InstallationError::invalidSignature, std::move(detail));
}

void verifySigned(const std::filesystem::path& bundle, std::string_view identifierText, const Key& trustedKey)
{
    const auto manifest = readSmallFile(bundle, manifestPath, manifestLimit);
    const auto signature = readSmallFile(bundle, signaturePath, signatureBytes);
    if (!manifest || !signature)
        refuse("manifest or signature missing, linked or too large");
    if (!signatureMatches(*manifest, *signature, trustedKey))
        refuse("manifest not signed by the trusted key");
    const auto json = nlohmann::json::parse(*manifest, nullptr, false);
    const std::string team = teamIdentifier(trustedKey);
    if (!json.is_object() || json.value("identifier", nlohmann::json()) != identifierText || !json.contains("team")
        || !json["team"].is_string() || !isTeamIdentifier(json["team"].get<std::string>()) || json["team"] != team
        || !json.contains("files"))
        refuse("manifest names another identifier or team");
    // Copies signed before the bundle folder's mode was recorded still update; the refusal of an open
    // bundle folder applies to them all the same.
    const auto format = json.value("format", nlohmann::json(1));
    if (format != 1 && format != manifestFormat)
        refuse("manifest of an unknown format");
    Listing listing;
    try {
        listing = Scanner().scan(bundle);
    } catch (const Refusal& refusal) {
        refuse(refusal.detail);
    }
    if (manifestText(identifierText, team, listing, format.get<int>()) != *manifest)
        refuse("bundle differs from its manifest");
    for (const auto& nested : nestedBundles(bundle)) {
        const auto nestedIdentifier = identifier(nested);
        if (!nestedIdentifier)
            refuse("nested bundle without identifier");
        verifySigned(nested, *nestedIdentifier, trustedKey);
    }
}

} // namespace

std::string signatureOf(std::string_view message, const Key& privateKey)
{
    const PKey key = privateKeyObject(privateKey);
    const SHA256::DigestContext context(EVP_MD_CTX_new());
    std::string signature(signatureBytes, '\0');
    std::size_t length = signature.size();
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1
        || EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
               reinterpret_cast<const unsigned char*>(message.data()), message.size())
            != 1
        || length != signatureBytes)
        throw QuilletError(QuilletError::Code::outputFailed, "Ed25519 signing failed");
    return signature;
}

bool signatureMatches(std::string_view message, std::string_view signature, const Key& publicKey) noexcept
{
    if (signature.size() != signatureBytes)
        return false;
    const PKey key(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, publicKey.data(), publicKey.size()));
    const SHA256::DigestContext context(EVP_MD_CTX_new());
    return key && context && EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1
        && EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
               reinterpret_cast<const unsigned char*>(message.data()), message.size())
        == 1;
}

Key publicKey(const Key& privateKey)
{
    const PKey key = privateKeyObject(privateKey);
    Key result{};
    std::size_t length = result.size();
    if (EVP_PKEY_get_raw_public_key(key.get(), result.data(), &length) != 1 || length != result.size())
        throw QuilletError(QuilletError::Code::invalidOptions, "Ed25519 public key unavailable");
    return result;
}

std::string teamIdentifier(const Key& publicKey)
{
    SHA256::Hasher hasher;
    hasher.update(std::as_bytes(std::span(publicKey)));
    const std::string hex = hasher.finish();
    // Five bits per character from the first 50 bits of the digest.
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
    // 13 hexadecimal digits hold 52 bits; dropping the lowest two leaves 50, ten groups of five.
    // The loop fills from the end: a digest starting "0000000000004" gives the value 1 and so
    // "AAAAAAAAAB".
    std::uint64_t bits = *HexDigits::number(std::string_view(hex).substr(0, 13), 13) >> 2;
    std::string team(10, 'A');
    for (int index = 9; index >= 0; --index) {
        team[static_cast<std::size_t>(index)] = alphabet[bits & 31];
        bits >>= 5;
    }
    return team;
}

// Wider than what `teamIdentifier` produces, as 0, 1, 8 and 9 pass here too.
bool isTeamIdentifier(std::string_view text) noexcept
{
    return text.size() == 10 && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

std::optional<Key> parseKey(std::string_view hex) noexcept
{
    if (hex.size() != 64)
        return std::nullopt;
    Key key{};
    for (std::size_t index = 0; index < key.size(); ++index) {
        const auto high = HexDigits::value(hex[2 * index]);
        const auto low = HexDigits::value(hex[2 * index + 1]);
        if (!high || !low)
            return std::nullopt;
        // Two digits make one byte, the first being the high half: "29" gives 2 * 16 + 9 = 41.
        key[index] = static_cast<unsigned char>(*high * 16 + *low);
    }
    return key;
}

std::optional<std::string> information(const std::filesystem::path& bundle, std::string_view key)
{
    const auto text = readSmallFile(bundle, informationPath, informationLimit);
    if (!text)
        return std::nullopt;
    const auto json = nlohmann::json::parse(*text, nullptr, false);
    const std::string name(key);
    // `contains` must come before the lookup, because indexing a const object with an absent key
    // is undefined.
    if (!json.is_object() || !json.contains(name) || !json[name].is_string())
        return std::nullopt;
    return json[name].get<std::string>();
}

std::optional<std::string> identifier(const std::filesystem::path& bundle)
{
    return information(bundle, "identifier");
}

void sign(const std::filesystem::path& bundle, const Key& privateKey)
{
    for (const auto& nested : nestedBundles(bundle))
        sign(nested, privateKey);
    const auto identifierText = identifier(bundle);
    if (!identifierText)
        throw QuilletError(QuilletError::Code::unsupportedInput, "bundle without identifier: " + bundle.string());
    std::error_code error;
    std::filesystem::create_directories(bundle / signatureFolder, error);
    if (error)
        throw QuilletError(QuilletError::Code::outputFailed, "cannot create " + std::string(signatureFolder));
    Listing listing;
    try {
        listing = Scanner().scan(bundle, true);
    } catch (const Refusal& refusal) {
        throw QuilletError(QuilletError::Code::unsafePath, refusal.detail);
    }
    const std::string manifest
        = manifestText(*identifierText, teamIdentifier(publicKey(privateKey)), listing, manifestFormat);
    writeFile(bundle / manifestPath, manifest);
    writeFile(bundle / signaturePath, signatureOf(manifest, privateKey));
}

// The identifier read here is not yet backed by a signature and only separates an unrelated app
// from a bad copy. `verifySigned` then ties it to the signed manifest, which also covers
// Info.json.
void verify(const std::filesystem::path& bundle,
    std::string_view expectedIdentifier,
    const std::optional<Key>& trustedKey)
{
    const auto identifierText = identifier(bundle);
    if (!identifierText || *identifierText != expectedIdentifier)
        throw InstallationFailure(InstallationError::unrelatedApp, "bundle identifier differs");
    if (!trustedKey)
        refuse("no trusted key");
    verifySigned(bundle, *identifierText, *trustedKey);
}

} // namespace Quillet::BundleSignature

#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "Files/OutputTransaction.h"

// ZIP archives for the file tasks, wholly in memory. Stateless; nothing outlives a call. Failures
// are QuilletError or CancellationError; what a consumer wrote before a failure is the caller's to
// discard (a transaction removes it unless published).
namespace Quillet::ArchiveProcessor {

inline constexpr std::int64_t maximumArchiveBytes = 128'000'000;
inline constexpr std::int64_t maximumEntryBytes = 128'000'000;
inline constexpr std::int64_t maximumExtractedBytes = 512'000'000;
inline constexpr std::int64_t maximumExpansion = 100;
inline constexpr std::size_t maximumDepth = 8;
inline constexpr std::int64_t maximumPackedBytes = 120'000'000;
inline constexpr std::size_t extractionBuffer = 65'536;
inline constexpr std::size_t creationBuffer = 16'384;
inline constexpr std::string_view archiveName = "Archive.zip";
// The folder of resource copies another desktop system's file manager adds to archives it makes;
// its entries are checked like all others but never extracted.
inline constexpr std::string_view resourceFolder = "__MACOSX";

// Receives each regular file's relative path and bytes, which are valid during the call only; what it
// throws ends decoding unchanged.
using Consumer = std::function<void(const std::string& path, std::span<const std::byte> bytes)>;

// The number of central-directory records, 1 to 300, after the structural check; throws
// invalidArchive.
std::int64_t directoryCount(std::span<const std::byte> archive);

// Checks the archive and hands every regular file to `consume`, in central-directory order;
// returns how many it handed on. Throws workloadTooLarge for an archive over 128,000,000 bytes, a
// file whose name is already a folder, and the size and expansion limits; invalidArchive for a
// structural fault, a link, an entry the reader sees otherwise than the check did, a CRC or length
// mismatch, or no regular file; unsafePath for an unsafe name, more than 8 levels, a hidden
// component, two names with the same key, or a folder whose name is a file; CancellationError
// before each entry and each 64 KiB piece.
std::int64_t decode(std::span<const std::byte> archive, const Consumer& consume, std::stop_token stop = {});

// `decode` with a consumer that does nothing: the same checks, failures and count, but no file's
// bytes are collected (each piece is checked and dropped), so only the archive takes memory.
std::int64_t verify(std::span<const std::byte> archive, std::stop_token stop = {});

// The whole content of `file` read with FileSafety::stream under `limit` into one buffer sized once
// (archives and packed files are large); throws what that throws.
std::vector<std::byte> readWhole(const std::filesystem::path& file, std::int64_t limit, std::stop_token stop = {});

// Packs the inputs, stored, under their planned names (UTF-8 flag set, Unix permissions 0600, the
// time of creation), decodes the result again and writes it as "Archive.zip". Throws
// workloadTooLarge when the inputs pass 120,000,000 bytes together and unsupportedInput for an input
// whose name begins with "." (extraction would refuse it), both before any input is read;
// inputChanged when an input's size is no longer the planned one as it is packed (each is read
// while the writer takes it, one at a time); outputFailed when the writer fails;
// outputVerificationFailed when the archive does not decode to one file per input; what
// FilePlanning, FileSafety and the transaction throw; CancellationError.
void create(std::span<const std::filesystem::path> inputs, OutputTransaction& transaction, std::stop_token stop = {});

} // namespace Quillet::ArchiveProcessor

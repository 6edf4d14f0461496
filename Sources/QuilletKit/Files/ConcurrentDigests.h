#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <stop_token>

#include "Files/SHA256.h"

// The SHA-256 of several files at once, for the checksum, duplicate and verification tasks. The
// call hashes on at most `workers` threads of its own and joins them all before it returns or
// throws; it keeps nothing between calls.
namespace Quillet::ConcurrentDigests {

inline constexpr std::size_t defaultWorkers = 4;

// The default, or up to 8 while as many cores are idle: hashing is all processor, and a busy
// machine would only make the extra threads wait.
std::size_t idleWorkers();

// Receives each file's digest on the calling thread, strictly in input order.
using Visitor = std::function<void(std::size_t index, const SHA256::FileDigest& digest)>;

// Streams every file through SHA256::ofFile under `limit` and hands the digests to `visit` in input
// order. Throws what hashing the first failing file in input order throws (the files after it may
// have been read, never reported), what `visit` throws, or CancellationError; each worker checks
// `stop` at every 1 MiB piece.
void ofFiles(std::span<const std::filesystem::path> files,
    std::int64_t limit,
    const Visitor& visit,
    std::stop_token stop = {},
    std::size_t workers = defaultWorkers);

} // namespace Quillet::ConcurrentDigests

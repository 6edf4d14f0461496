#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <vector>

// The running copies of the main application started from one bundle, found through /proc.
namespace Quillet::RunningCopies {

// The processes of this user whose program is exactly `program` (the bundle's program, standardized).
// A process that ends while it is examined is left out. Throws QuilletError when /proc cannot be listed
// to its end: a copy could be missing from a partial answer.
std::vector<pid_t> find(const std::filesystem::path& program);

// Asks every copy of `program` to quit (SIGTERM through a pidfd, so that a recycled process number is
// never signalled) and waits up to `patience` for all of them to end, checking once more when it runs
// out. True when none is left running; nothing to wait for returns at once. False when the running
// copies cannot be found. Never throws.
bool stop(const std::filesystem::path& program, std::chrono::milliseconds patience = std::chrono::seconds(10));

} // namespace Quillet::RunningCopies

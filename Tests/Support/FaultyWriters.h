#pragma once

#include "Files/OutputTransaction.h"

#include <cstdint>
#include <functional>
#include <optional>

namespace QuilletTest {

// A write primitive that writes normally until `bytesBeforeFailure` bytes were written, then fails
// every call with `error` (ENOSPC, EIO, ...).
Quillet::OutputTransaction::WriteFunction failingAfter(std::int64_t bytesBeforeFailure, int error);

// A write primitive that fails its first `interruptions` calls with EINTR, then writes normally.
Quillet::OutputTransaction::WriteFunction interruptedFirst(int interruptions);

// A write primitive that writes normally and runs `hook` once before call number `callNumber`
// (1-based): the seam where a test swaps a folder or requests a stop in the middle of a write.
Quillet::OutputTransaction::WriteFunction hookBefore(int callNumber, std::function<void()> hook);

// A write primitive that writes at most `most` bytes per call, as write(2) may.
Quillet::OutputTransaction::WriteFunction writingAtMost(std::int64_t most);

// A write primitive that reports every byte written without storing any: for caps far above what a
// test should put on disk.
Quillet::OutputTransaction::WriteFunction discarding();

// A write primitive that returns 0 (wrote nothing) on every call.
Quillet::OutputTransaction::WriteFunction writingNothing();

// A flush primitive that fails with `error` (EIO, ENOSPC, ...) whenever the descriptor is the folder
// or file at `path` at the time of the call (same device and inode), and flushes everything else.
Quillet::OutputTransaction::FlushFunction failingFlushOf(std::filesystem::path path, int error);

// A fixed free-space answer for code that takes a capacity query.
std::function<std::optional<std::int64_t>(const std::filesystem::path&)> fixedCapacity(
    std::optional<std::int64_t> bytes);

} // namespace QuilletTest

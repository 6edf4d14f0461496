#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "Files/AtomicWrite.h"

namespace QuilletTest {

// A store writer that records what it is asked to write and writes nothing.
struct RecordingWriter
{
    struct Call
    {
        std::filesystem::path file;
        std::string text;
    };
    std::vector<Call> calls;

    Quillet::StoreWriter writer();
};

// A write primitive that writes at most `limit` bytes in all and then fails with `error`.
Quillet::AtomicWrite::WritePrimitive failingAfter(std::size_t limit, int error);

// The bytes of a folder's every entry, by name: compared before and after a failed operation.
std::vector<std::pair<std::string, std::string>> snapshot(const std::filesystem::path& folder);

} // namespace QuilletTest

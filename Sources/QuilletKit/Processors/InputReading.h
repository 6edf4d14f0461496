#pragma once

#include <cstdint>
#include <filesystem>

#include "Core/QuilletError.h"
#include "Files/FileSafety.h"

// What the processors that read inputs ahead of their turn ask before reading one.
namespace Quillet::InputReading {

// The file's size as far as it can be seen before reading it, 0 when it cannot: reading it
// reports any failure.
inline std::int64_t sizeHint(const std::filesystem::path& file)
{
    try {
        return FileSafety::inputSize(file);
    } catch (const QuilletError&) {
        return 0;
    }
}

} // namespace Quillet::InputReading

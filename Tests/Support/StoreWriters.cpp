/*
 * Replaces or observes file writing in tests: one writer only records its calls, one primitive
 * fails once its byte budget is spent, and a folder's contents can be captured for comparison.
 */
#include "Support/StoreWriters.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "Support/FileFixtures.h"

namespace QuilletTest {

// The returned writer points back to this object, which must outlive it and stay in place.
Quillet::StoreWriter RecordingWriter::writer()
{
    return [this](const std::filesystem::path& file, std::span<const std::byte> data) {
        calls.push_back({file, std::string(reinterpret_cast<const char*>(data.data()), data.size())});
    };
}

Quillet::AtomicWrite::WritePrimitive failingAfter(std::size_t limit, int error)
{
    // Shared, so copies of the primitive draw on one budget. With a limit of 10, two writes of 8
    // bytes store 8 and 2, and the next fails.
    auto left = std::make_shared<std::size_t>(limit);
    return [left, error](int fd, const std::byte* bytes, std::int64_t count) -> std::int64_t {
        if (*left == 0) {
            errno = error;
            return -1;
        }
        auto size = std::min(*left, static_cast<std::size_t>(count));
        auto written = ::write(fd, bytes, size);
        if (written > 0)
            *left -= static_cast<std::size_t>(written);
        return written;
    };
}

std::vector<std::pair<std::string, std::string>> snapshot(const std::filesystem::path& folder)
{
    std::vector<std::pair<std::string, std::string>> result;
    for (const auto& name : entries(folder))
        result.emplace_back(name, readFile(folder / name));
    return result;
}

} // namespace QuilletTest

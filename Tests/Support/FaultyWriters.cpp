#include "Support/FaultyWriters.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

namespace QuilletTest {

using Quillet::OutputTransaction;

OutputTransaction::WriteFunction failingAfter(std::int64_t bytesBeforeFailure, int error)
{
    auto written = std::make_shared<std::int64_t>(0);
    return [=](int fd, const std::byte* bytes, std::int64_t count) -> std::int64_t {
        const std::int64_t room = bytesBeforeFailure - *written;
        if (room <= 0) {
            errno = error;
            return -1;
        }
        // The call that crosses the limit is cut short rather than refused. With a limit of 10 and
        // two requests of 8 bytes, the first writes 8, the second writes 2, and the third fails
        // with the chosen error.
        const auto result = ::write(fd, bytes, static_cast<std::size_t>(std::min(room, count)));
        if (result > 0)
            *written += result;
        return result;
    };
}

OutputTransaction::FlushFunction failingFlushOf(std::filesystem::path path, int error)
{
    return [path = std::move(path), error](int fd) {
        struct stat named
        {
        };
        struct stat held
        {
        };
        if (::stat(path.c_str(), &named) == 0 && ::fstat(fd, &held) == 0 && named.st_dev == held.st_dev
            && named.st_ino == held.st_ino) {
            errno = error;
            return -1;
        }
        return ::fsync(fd);
    };
}

OutputTransaction::WriteFunction interruptedFirst(int interruptions)
{
    auto left = std::make_shared<int>(interruptions);
    return [=](int fd, const std::byte* bytes, std::int64_t count) -> std::int64_t {
        if (*left > 0) {
            --*left;
            errno = EINTR;
            return -1;
        }
        return ::write(fd, bytes, static_cast<std::size_t>(count));
    };
}

OutputTransaction::WriteFunction hookBefore(int callNumber, std::function<void()> hook)
{
    auto calls = std::make_shared<int>(0);
    return [=](int fd, const std::byte* bytes, std::int64_t count) -> std::int64_t {
        // The count rises on every call, so equality holds once, and the hook finishes before that
        // call's bytes are written.
        if (++*calls == callNumber)
            hook();
        return ::write(fd, bytes, static_cast<std::size_t>(count));
    };
}

OutputTransaction::WriteFunction writingAtMost(std::int64_t most)
{
    return [=](int fd, const std::byte* bytes, std::int64_t count) -> std::int64_t {
        return ::write(fd, bytes, static_cast<std::size_t>(std::min(most, count)));
    };
}

OutputTransaction::WriteFunction discarding()
{
    return [](int, const std::byte*, std::int64_t count) -> std::int64_t { return count; };
}

OutputTransaction::WriteFunction writingNothing()
{
    return [](int, const std::byte*, std::int64_t) -> std::int64_t { return 0; };
}

std::function<std::optional<std::int64_t>(const std::filesystem::path&)> fixedCapacity(
    std::optional<std::int64_t> bytes)
{
    return [bytes](const std::filesystem::path&) { return bytes; };
}

} // namespace QuilletTest

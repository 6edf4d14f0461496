#pragma once

#include <exception>
#include <stop_token>

namespace Quillet {

// Thrown when a run notices its stop token. Deliberately not a QuilletError: the interface shows
// "Canceled safely. Originals preserved." for it, not an error sentence.
class CancellationError : public std::exception
{
public:
    const char* what() const noexcept override { return "canceled"; }
};

// The check the library makes at each cancellation point.
inline void throwIfStopRequested(const std::stop_token& token)
{
    if (token.stop_requested())
        throw CancellationError();
}

} // namespace Quillet

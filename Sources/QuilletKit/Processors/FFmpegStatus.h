#pragma once

#include "Core/QuilletError.h"

#include <string>
#include <string_view>

// Turns FFmpeg's results into QuilletError where they are returned.
namespace Quillet::FFmpeg {

// Keeps FFmpeg's log to errors, once per process (thread-safe): the library reports through
// QuilletError and leaves standard error to the program. Calling it again does nothing.
void quietLogs() noexcept;

// FFmpeg's own text for a status code (av_strerror; av_err2str is C only).
std::string describe(int status);

// Returns a non-negative `status` unchanged; for a negative one throws QuilletError(`code`, or
// insufficientSpace for a full disk) with `what` and FFmpeg's text as the detail.
int check(int status, std::string_view what, QuilletError::Code code = QuilletError::Code::invalidMedia);

// Returns `pointer` unless it is null, for which it throws QuilletError(`code`) naming `what`.
template <typename T>
T* require(T* pointer, std::string_view what, QuilletError::Code code = QuilletError::Code::invalidMedia)
{
    if (!pointer)
        throw QuilletError(code, std::string(what) + " failed");
    return pointer;
}

} // namespace Quillet::FFmpeg

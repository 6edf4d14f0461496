#pragma once

#include "Core/QuilletError.h"

#include <string_view>

namespace Quillet {

// What a failed system call was working on: it decides what a refused permission means to the user.
enum class FileRole {
    // A file or folder the user chose, or a stored file the library reads.
    input,
    // The user's destination folder or the private workspace, where results are made.
    destination,
    // Quillet's own stored state (journal, recipes, activity list), written.
    storage,
};

// The QuilletError for the error number `error` of a failed call on `what`. ENOSPC and EDQUOT are
// insufficientSpace and ELOOP is unsafePath wherever they happen; EACCES and EPERM on an input are
// unreadableInput; EACCES, EPERM and EROFS on the destination are unavailableDestination; anything
// else is `otherwise`, the code the calling place names. The detail is `what` and the system's text.
QuilletError systemError(int error,
    FileRole role,
    std::string_view what,
    QuilletError::Code otherwise = QuilletError::Code::outputFailed);

// Throws systemError for the current errno, read before anything else can change it.
[[noreturn]] void
throwSystemError(FileRole role, std::string_view what, QuilletError::Code otherwise = QuilletError::Code::outputFailed);

} // namespace Quillet

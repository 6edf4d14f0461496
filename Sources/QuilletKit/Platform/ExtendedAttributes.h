#pragma once

#include <optional>
#include <string>

// "user." extended attributes on open descriptors (fgetxattr, fsetxattr). None of these throws.
namespace Quillet::ExtendedAttributes {

// The quarantine mark's attribute name on Linux.
inline constexpr const char* quarantineName = "user.quarantine";

enum class ReadStatus { value, absent, unsupported, failed };

struct ReadResult
{
    ReadStatus status = ReadStatus::absent;
    std::string value; // the bytes read, for ReadStatus::value
};

// Reads at most `capacity` bytes of the attribute. `unsupported` when the file system keeps no
// user attributes (ENOTSUP), `absent` when the file has none of that name.
ReadResult read(int fd, const std::string& name, std::size_t capacity);

enum class WriteStatus { written, unsupported, failed };

// Sets the attribute (no flags: creates or replaces). errno is set on `failed`.
WriteStatus write(int fd, const std::string& name, const std::string& value);

} // namespace Quillet::ExtendedAttributes

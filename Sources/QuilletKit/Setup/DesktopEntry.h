#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// The freedesktop desktop entry through which the desktop's launcher finds the installed application.
namespace Quillet::DesktopEntry {

// The entry's text for `program` (the installed bundle's program), with its Exec path quoted and escaped
// as the desktop entry format asks, and an Icon line when `icon` is not empty.
std::string text(const std::filesystem::path& program, const std::filesystem::path& icon);

// Writes the entry as `dataHome`/applications/`identifier`.desktop (0644), replacing an earlier one of
// Quillet's atomically (Files/AtomicWrite); creates the data home and its applications folder (0755) when
// missing. Throws QuilletError. A failed write leaves the earlier entry as it was.
void write(const std::filesystem::path& dataHome,
    std::string_view identifier,
    const std::filesystem::path& program,
    const std::filesystem::path& icon);

// Removes the entry, if present. Throws QuilletError for a failure other than its absence.
void remove(const std::filesystem::path& dataHome, std::string_view identifier);

} // namespace Quillet::DesktopEntry

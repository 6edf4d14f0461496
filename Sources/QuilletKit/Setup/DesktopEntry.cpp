#include "Setup/DesktopEntry.h"

#include "Core/SystemError.h"
#include "Files/AtomicWrite.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <span>

namespace Quillet::DesktopEntry {

namespace {

constexpr auto role = FileRole::destination;

// A string value: backslash, newline, tab and return escaped.
std::string stringValue(std::string_view text)
{
    std::string value;
    for (const char c : text) {
        switch (c) {
        case '\\':
            value += "\\\\";
            break;
        case '\n':
            value += "\\n";
            break;
        case '\t':
            value += "\\t";
            break;
        case '\r':
            value += "\\r";
            break;
        default:
            value += c;
        }
    }
    return value;
}

// One Exec argument: quoted, with the characters that are special inside quotes escaped; "%" doubled so
// that no field code is read into a path.
std::string execArgument(std::string_view path)
{
    // The quotes keep a path with spaces as one argument. Backslashes added here are doubled later
    // by `stringValue`, so the two must run in this order.
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\')
            quoted += '\\';
        if (c == '%')
            quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

std::filesystem::path entryPath(const std::filesystem::path& dataHome, std::string_view identifier)
{
    return dataHome / "applications" / (std::string(identifier) + ".desktop");
}

} // namespace

std::string text(const std::filesystem::path& program, const std::filesystem::path& icon)
{
    std::string entry = "[Desktop Entry]\nType=Application\nVersion=1.5\nName=Quillet\n";
    // The program reads no arguments, so the entry passes it no files or addresses (no field code).
    entry += "Exec=" + stringValue(execArgument(program.string())) + "\n";
    if (!icon.empty())
        entry += "Icon=" + stringValue(icon.string()) + "\n";
    entry += "Terminal=false\nCategories=Utility;Office;\n";
    return entry;
}

void write(const std::filesystem::path& dataHome,
    std::string_view identifier,
    const std::filesystem::path& program,
    const std::filesystem::path& icon)
{
    const auto folder = dataHome / "applications";
    for (const auto& level : {dataHome, folder})
        if (::mkdir(level.c_str(), 0755) != 0 && errno != EEXIST)
            throwSystemError(role, "create " + level.string());
    const std::string bytes = text(program, icon);
    // 0644 whatever the umask, like the entries the desktop installs itself.
    AtomicWrite::write(entryPath(dataHome, identifier), std::as_bytes(std::span(bytes)),
        AtomicWrite::Options{.mode = 0644, .privateFolder = false, .exactMode = true, .primitive = {}});
}

void remove(const std::filesystem::path& dataHome, std::string_view identifier)
{
    const auto entry = entryPath(dataHome, identifier);
    // An absent entry counts as removed, so the call can be repeated.
    if (::unlink(entry.c_str()) != 0 && errno != ENOENT)
        throwSystemError(role, "remove " + entry.string());
}

} // namespace Quillet::DesktopEntry

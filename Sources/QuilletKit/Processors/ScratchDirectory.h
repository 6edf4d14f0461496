#pragma once

#include <filesystem>

namespace Quillet {

// The private folder a media run works in: "<parent>/.quillet-media-<UPPER-CASE UUID>", made 0700
// (never with intermediate folders) by the constructor and removed with everything in it by the
// destructor, whose removal errors are ignored. Not copyable; one run owns one.
class ScratchDirectory
{
public:
    // Throws what FileSafety::validatePath throws for `parent`; unavailableDestination when the
    // folder cannot be made (insufficientSpace when the disk is full). A failed creation leaves nothing.
    explicit ScratchDirectory(const std::filesystem::path& parent);
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;

    const std::filesystem::path& path() const noexcept { return m_path; }

private:
    std::filesystem::path m_path;
};

} // namespace Quillet

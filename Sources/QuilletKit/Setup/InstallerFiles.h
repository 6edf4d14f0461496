#pragma once

#include <filesystem>

namespace Quillet {

// The file operations of the installation engine, one virtual call each so that tests can make any step
// fail. Every failure is a QuilletError (the system's error mapped for the destination); none follows a
// symbolic link at the item it acts on, and none replaces an existing entry.
class InstallerFiles
{
public:
    // `dataHome`: the XDG data folder whose "Trash" (freedesktop layout: files/ and info/) receives trashed
    // items; it is created 0700 when missing.
    explicit InstallerFiles(std::filesystem::path dataHome);
    virtual ~InstallerFiles() = default;
    InstallerFiles(const InstallerFiles&) = delete;
    InstallerFiles& operator=(const InstallerFiles&) = delete;

    // True when an entry of any type (a dangling link too) is at `item`. Never throws.
    virtual bool exists(const std::filesystem::path& item);
    // True when the folder can be written and entered by this user. Never throws.
    virtual bool isWritable(const std::filesystem::path& folder);
    // Creates one folder with `mode`; its parent must exist and nothing may be at `folder`.
    virtual void createDirectory(const std::filesystem::path& folder, unsigned mode);
    // Copies the tree `from` to the new path `to`: files, folders and links as they are, modes kept, except
    // that a folder `to` gets the fixed mode of a bundle folder (0755) whatever `from`'s mode.
    // A partial copy is left behind on failure (it lies in the caller's staging folder).
    virtual void copyTree(const std::filesystem::path& from, const std::filesystem::path& to);
    // Renames `from` to `to` (renameat2 with RENAME_NOREPLACE: EEXIST when `to` exists).
    virtual void move(const std::filesystem::path& from, const std::filesystem::path& to);
    // Removes `item` with everything inside; errors are ignored (false when something is left).
    virtual bool removeAll(const std::filesystem::path& item) noexcept;
    // Moves `item` into the Trash under a free name and writes its .trashinfo record; on failure the record
    // is taken back and the item stays. An item on another file system than the data folder goes to that
    // file system's Trash at its top folder ($top/.Trash/$uid or $top/.Trash-$uid, made 0700 and refused
    // unless it is this user's), so nothing is ever copied across file systems.
    virtual void moveToTrash(const std::filesystem::path& item);

private:
    void copyEntry(const std::filesystem::path& from, const std::filesystem::path& to, bool top);

    struct TrashPlace
    {
        std::filesystem::path folder;
        // The record's Path: absolute in the home Trash, relative to the top folder elsewhere.
        std::string recordedPath;
    };
    TrashPlace trashFor(const std::filesystem::path& item) const;

    std::filesystem::path m_trash;
};

} // namespace Quillet

#pragma once

#include <filesystem>
#include <functional>
#include <string>

// Removes a folder tree the engine made for itself (a private job folder, a recipe's intermediate
// results, a left-over staging folder). Stateless; makes no cancellation checks.
namespace Quillet::PrivateCleanup {

inline constexpr int deepestLevel = 20;

// Removes `folder` and everything in it, never following a link: every entry is addressed through
// an open folder descriptor. A folder that does not exist is success. The folder must be a real
// folder owned by this user with none of the mode bits 0077, checked on the descriptor that is then
// used. Throws what FileSafety::validatePath throws for the parent; unavailableDestination when the
// parent cannot be opened or a call is refused permission (EACCES, EPERM, EROFS); unsafePath for a
// target that is a link, a file, someone else's or open to others, for a folder in the tree (or the
// target itself) on another device than the target's parent (a mount: never entered, its files stay),
// or for an entry that cannot be opened, listed or examined otherwise; workloadTooLarge for a folder more than 20
// levels below the target; outputFailed when an entry cannot be removed otherwise. A failure stops where it happened:
// what was removed stays removed.
// `beforeOpeningFolder`, when given, is called with each sub-folder's name after its status said
// "folder" and before it is opened: the moment a swapped-in link would do harm, kept as a seam for
// tests.
void remove(const std::filesystem::path& folder,
    const std::function<void(const std::string& name)>& beforeOpeningFolder = {});

} // namespace Quillet::PrivateCleanup

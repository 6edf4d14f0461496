#pragma once

#include <filesystem>
#include <functional>
#include <vector>

// Shows items in the desktop's file manager, selected. Called on the interface thread; never blocks on the
// file manager.
class FileRevealer
{
public:
    // Whether something visible came of the request: the file manager took it, or the folder that holds
    // the items was opened instead.
    using Done = std::function<void(bool shown)>;

    virtual ~FileRevealer() = default;

    // `items`: absolute paths of existing items, at least one, all selected at once. `done` runs exactly once,
    // later, on the interface thread (never from inside `reveal`).
    virtual void reveal(const std::vector<std::filesystem::path>& items, Done done) = 0;
};

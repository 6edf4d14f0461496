#pragma once

#include <filesystem>

// Shows an item in the desktop's file manager, selected. Called on the interface thread with an
// absolute path of an existing item; never blocks on the file manager.
class FileRevealer
{
public:
    virtual ~FileRevealer() = default;
    virtual void reveal(const std::filesystem::path& item) = 0;
};

#pragma once

#include <QString>

// Where the program keeps its stored state (journal, recipes, activity, private job folders). Only the
// location: nothing is created here. The model is handed one; tests pass a temporary folder.
class StorageLocation
{
public:
    virtual ~StorageLocation() = default;
    // An absolute folder path; it need not exist yet.
    virtual QString storageFolder() const = 0;
};

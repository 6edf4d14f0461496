#pragma once

#include "Model/StorageLocation.h"

// The XDG data folder (QStandardPaths::GenericDataLocation) + "/Quillet".
class StandardStorageLocation final : public StorageLocation
{
public:
    QString storageFolder() const override;
};

/*
 * Names the per-user data folder without creating it or checking it.
 */
#include "Model/StandardStorageLocation.h"

#include <QStandardPaths>

QString StandardStorageLocation::storageFolder() const
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Quillet");
}

#include "Common/BuildSettings.h"

#include "BuildSettingsValues.h"

BuildSettings compiledBuildSettings()
{
    return BuildSettings{
        .shortVersion = QString::fromUtf8(BuildSettingsValues::shortVersion),
        .buildNumber = QString::fromUtf8(BuildSettingsValues::buildNumber),
        .updateFeedAddress = QString::fromUtf8(BuildSettingsValues::updateFeedAddress),
        .updatePublicKey = QString::fromUtf8(BuildSettingsValues::updatePublicKey),
        .supportEmail = QString::fromUtf8(BuildSettingsValues::supportEmail),
        .feedbackServiceAddress = QString::fromUtf8(BuildSettingsValues::feedbackServiceAddress),
        .websiteAddress = QString::fromUtf8(BuildSettingsValues::websiteAddress),
    };
}

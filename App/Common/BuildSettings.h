#pragma once

#include <QString>

// What the build fixes about this program, in place of a bundle's information dictionary. The real program
// takes `compiledBuildSettings()`; tests build their own value. Every address is empty in a default build
// (nothing is configured), so code reading one must treat empty as "not set".
struct BuildSettings
{
    // The project version, as "1.0.0".
    QString shortVersion;
    QString buildNumber;
    // The software-update feed and its public signing key (standard base64 of 32 bytes).
    QString updateFeedAddress;
    QString updatePublicKey;
    // The maker's support e-mail address, without "mailto:".
    QString supportEmail;
    // Base address of the feedback service: HTTPS, no path.
    QString feedbackServiceAddress;
    QString websiteAddress;

    bool operator==(const BuildSettings&) const = default;
};

// The values compiled in from the CMake cache (QUILLET_BUILD_NUMBER, QUILLET_UPDATE_FEED_URL,
// QUILLET_UPDATE_PUBLIC_KEY, QUILLET_SUPPORT_EMAIL, QUILLET_FEEDBACK_SERVICE_URL, QUILLET_WEBSITE_URL).
BuildSettings compiledBuildSettings();

#pragma once

#include "Setup/BundleSignature.h"

#include <filesystem>
#include <string_view>

namespace QuilletTest {

inline constexpr std::string_view testBundleIdentifier = "org.quillet.test.Quillet";

// A fresh random Ed25519 private key (the seed), made at test time.
Quillet::BundleSignature::Key randomPrivateKey();

// Writes an unsigned bundle folder `bundle` with the identifier `identifier`: a program in Contents/bin
// (0755), a resource, a relative link inside the bundle and a nested "Quillet Setup.app". `marker` goes
// into the program's bytes, so two bundles can be told apart.
void writeBundle(const std::filesystem::path& bundle,
    std::string_view identifier = testBundleIdentifier,
    std::string_view marker = "1");

// writeBundle, then signs it with `privateKey`.
void writeSignedBundle(const std::filesystem::path& bundle,
    const Quillet::BundleSignature::Key& privateKey,
    std::string_view identifier = testBundleIdentifier,
    std::string_view marker = "1");

// writeBundle with a "version" in its Info.json (none when empty) and a copy of sleep(1) as its main program
// Contents/bin/Quillet, so that running copies of it can be started; then signs it with `privateKey`.
void writeSignedApplication(const std::filesystem::path& bundle,
    const Quillet::BundleSignature::Key& privateKey,
    std::string_view marker = "1",
    std::string_view version = "2.5");

// A release as the build makes it: writeBundle without the link (an update archive holds files and folders
// only) and with a copy of sleep(1) as its one program Contents/bin/Quillet, its setup program at
// Contents/Helpers/Quillet Setup.app/Contents/bin/Quillet Setup, a "version" and "build" in its Info.json,
// and `marker` in Contents/Resources/marker.txt; signed.
void writeSignedRelease(const std::filesystem::path& bundle,
    const Quillet::BundleSignature::Key& privateKey,
    std::string_view version,
    std::string_view build,
    std::string_view marker = "1");

// A setup program's bundle "Quillet Setup.app" in `folder` carrying a copy of `application` in its resources.
std::filesystem::path writeSetupBundle(const std::filesystem::path& folder, const std::filesystem::path& application);

} // namespace QuilletTest

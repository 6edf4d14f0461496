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

} // namespace QuilletTest

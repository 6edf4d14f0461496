#include "BundleFixtures.h"

#include <openssl/rand.h>
#include <sys/stat.h>

#include <fstream>
#include <stdexcept>
#include <string>

namespace QuilletTest {

namespace {

void writeText(const std::filesystem::path& file, std::string_view text, std::filesystem::perms mode)
{
    // Parents are created first because a stream cannot create folders. The temporary stream is
    // closed at the end of its statement, before the mode is set, and setting the mode explicitly
    // makes it independent of the umask.
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    std::filesystem::permissions(file, mode);
}

void writeInformation(const std::filesystem::path& bundle, std::string_view identifier)
{
    writeText(bundle / "Contents/Info.json", "{\"identifier\":\"" + std::string(identifier) + "\"}",
        std::filesystem::perms(0644));
}

} // namespace

Quillet::BundleSignature::Key randomPrivateKey()
{
    Quillet::BundleSignature::Key key{};
    // Any result but 1 means that no random bytes were delivered, and the key would still be all
    // zeros.
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1)
        throw std::runtime_error("RAND_bytes failed");
    return key;
}

void writeBundle(const std::filesystem::path& bundle, std::string_view identifier, std::string_view marker)
{
    writeInformation(bundle, identifier);
    writeText(
        bundle / "Contents/bin/quillet", "#!/bin/sh\n# " + std::string(marker) + "\n", std::filesystem::perms(0755));
    writeText(bundle / "Contents/Resources/Spanish.json", "{}", std::filesystem::perms(0644));
    // The target is resolved from the link's own folder, so Contents/Resources/../bin/quillet
    // leads to Contents/bin/quillet, also after the bundle is moved or copied.
    std::filesystem::create_symlink("../bin/quillet", bundle / "Contents/Resources/program");
    const auto setup = bundle / "Contents/Helpers/Quillet Setup.app";
    writeInformation(setup, std::string(identifier) + ".Setup");
    writeText(setup / "Contents/bin/quillet-setup", "#!/bin/sh\n", std::filesystem::perms(0755));
}

void writeSignedBundle(const std::filesystem::path& bundle,
    const Quillet::BundleSignature::Key& privateKey,
    std::string_view identifier,
    std::string_view marker)
{
    writeBundle(bundle, identifier, marker);
    Quillet::BundleSignature::sign(bundle, privateKey);
}

void writeSignedApplication(const std::filesystem::path& bundle,
    const Quillet::BundleSignature::Key& privateKey,
    std::string_view marker,
    std::string_view version)
{
    writeBundle(bundle, testBundleIdentifier, marker);
    std::string information = "{\"identifier\":\"" + std::string(testBundleIdentifier) + "\"";
    if (!version.empty())
        information += ",\"version\":\"" + std::string(version) + "\"";
    // Replaces the Info.json from writeBundle, so it must come before signing. The values are
    // inserted without JSON escaping and must not contain quotes or backslashes.
    writeText(bundle / "Contents/Info.json", information + "}", std::filesystem::perms(0644));
    std::filesystem::copy_file("/bin/sleep", bundle / "Contents/bin/Quillet");
    std::filesystem::permissions(bundle / "Contents/bin/Quillet", std::filesystem::perms(0755));
    Quillet::BundleSignature::sign(bundle, privateKey);
}

void writeSignedRelease(const std::filesystem::path& bundle,
    const Quillet::BundleSignature::Key& privateKey,
    std::string_view version,
    std::string_view build,
    std::string_view marker)
{
    writeBundle(bundle, testBundleIdentifier, marker);
    // A release's one program is Contents/bin/Quillet; archive names may not differ by case alone.
    std::filesystem::remove(bundle / "Contents/Resources/program");
    std::filesystem::remove(bundle / "Contents/bin/quillet");
    writeText(bundle / "Contents/Resources/marker.txt", marker, std::filesystem::perms(0644));
    const auto setup = bundle / "Contents/Helpers/Quillet Setup.app/Contents/bin";
    std::filesystem::remove(setup / "quillet-setup");
    writeText(setup / "Quillet Setup", "#!/bin/sh\n", std::filesystem::perms(0755));
    writeText(bundle / "Contents/Info.json",
        "{\"identifier\":\"" + std::string(testBundleIdentifier) + "\",\"version\":\"" + std::string(version)
            + "\",\"build\":\"" + std::string(build) + "\"}",
        std::filesystem::perms(0644));
    std::filesystem::copy_file("/bin/sleep", bundle / "Contents/bin/Quillet");
    std::filesystem::permissions(bundle / "Contents/bin/Quillet", std::filesystem::perms(0755));
    Quillet::BundleSignature::sign(bundle, privateKey);
}

std::filesystem::path writeSetupBundle(const std::filesystem::path& folder, const std::filesystem::path& application)
{
    const auto setup = folder / "Quillet Setup.app";
    writeInformation(setup, std::string(testBundleIdentifier) + ".Setup");
    std::filesystem::create_directories(setup / "Contents/Resources");
    // Without copy_symlinks, the link in Contents/Resources would be copied as a regular file and
    // the tree would differ from the one that was signed.
    std::filesystem::copy(application, setup / "Contents/Resources/Quillet.app",
        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks);
    return setup;
}

} // namespace QuilletTest

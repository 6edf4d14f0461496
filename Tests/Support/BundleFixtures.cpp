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

} // namespace QuilletTest

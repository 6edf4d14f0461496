#include "Setup/BundleSignature.h"

#include "Support/BundleFixtures.h"
#include "Support/ErrorChecks.h"
#include "Support/TemporaryDirectory.h"

#include "Catalog/Localization.h"
#include "Setup/InstallationError.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <vector>

using namespace Quillet;
using namespace QuilletTest;
namespace fs = std::filesystem;

namespace {

class BundleSignatureTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_privateKey = randomPrivateKey();
        // Derived from the private key, so the two fixture keys belong together; verification
        // needs only this half.
        m_publicKey = BundleSignature::publicKey(m_privateKey);
        writeSignedBundle(bundle(), m_privateKey);
    }

    fs::path bundle() const { return m_folder.path() / "Quillet.app"; }
    // The key is optional so that a test can also verify with no key at all.
    void verify(const std::optional<BundleSignature::Key>& key) const
    {
        BundleSignature::verify(bundle(), testBundleIdentifier, key);
    }

    TemporaryDirectory m_folder;
    BundleSignature::Key m_privateKey{};
    BundleSignature::Key m_publicKey{};
};

TEST_F(BundleSignatureTest, acceptsTheBundleItsKeySigned)
{
    EXPECT_NO_THROW(verify(m_publicKey));
}

TEST_F(BundleSignatureTest, refusesAnotherIdentifierBeforeAnySignature)
{
    // The key is right here, so only the identifier can cause the refusal.
    EXPECT_INSTALLATION_ERROR(unrelatedApp, BundleSignature::verify(bundle(), "org.quillet.test.Other", m_publicKey));
    // No bundle and no key: a missing key on its own gives invalidSignature, so unrelatedApp shows
    // that the identifier was looked at first.
    EXPECT_INSTALLATION_ERROR(
        unrelatedApp, BundleSignature::verify(m_folder.path() / "Missing.app", testBundleIdentifier, {}));
}

TEST_F(BundleSignatureTest, refusesWithoutTrustedKeyOrWithAnotherKey)
{
    // The bundle is intact, yet without a key to compare against it is refused; the absence of a
    // key does not switch the check off.
    EXPECT_INSTALLATION_ERROR(invalidSignature, verify(std::nullopt));
    const auto otherKey = BundleSignature::publicKey(randomPrivateKey());
    EXPECT_INSTALLATION_ERROR(invalidSignature, verify(otherKey));
}

TEST_F(BundleSignatureTest, refusesAnUnsignedCopy)
{
    // Removes the signature folder and leaves the program and resources as they were, so an
    // unsigned bundle is refused even when its contents are unchanged.
    fs::remove_all(bundle() / BundleSignature::signatureFolder);
    EXPECT_INSTALLATION_ERROR(invalidSignature, verify(m_publicKey));
}

struct Tampering
{
    // Used as the test name, so it must be unique and free of spaces.
    const char* name;
    std::function<void(const fs::path&)> change;
};

class BundleTampering : public testing::TestWithParam<Tampering>
{
};

TEST_P(BundleTampering, failsTheSignatureCheck)
{
    TemporaryDirectory folder;
    const auto key = randomPrivateKey();
    const auto bundle = folder.path() / "Quillet.app";
    writeSignedBundle(bundle, key);
    // Runs between signing and verifying, so the manifest still describes the bundle as it was
    // before the change.
    GetParam().change(bundle);
    EXPECT_INSTALLATION_ERROR(
        invalidSignature, BundleSignature::verify(bundle, testBundleIdentifier, BundleSignature::publicKey(key)));
}

std::string readText(const fs::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    std::stringstream text;
    text << stream.rdbuf();
    return text.str();
}

// Changes the length and keeps the existing bytes, the opposite of changeOneByte.
void appendByte(const fs::path& file)
{
    std::ofstream(file, std::ios::binary | std::ios::app) << 'x';
}

// Inverts the third byte, so the file differs whatever that byte was (a fixed value would leave a
// signature that happens to hold it unchanged).
void changeOneByte(const fs::path& file)
{
    std::fstream stream(file, std::ios::binary | std::ios::in | std::ios::out);
    stream.seekg(2);
    const int byte = stream.get();
    ASSERT_NE(byte, std::char_traits<char>::eof()) << file;
    stream.seekp(2);
    stream.put(static_cast<char>(~byte));
}

INSTANTIATE_TEST_SUITE_P(Changes,
    BundleTampering,
    testing::Values(Tampering{"oneChangedByte", [](const fs::path& b) { changeOneByte(b / "Contents/bin/quillet"); }},
        Tampering{"grownFile", [](const fs::path& b) { appendByte(b / "Contents/Resources/Spanish.json"); }},
        Tampering{"extraFile", [](const fs::path& b) { std::ofstream(b / "Contents/Resources/extra.txt") << "extra"; }},
        Tampering{"extraFolder", [](const fs::path& b) { fs::create_directory(b / "Contents/Plugins"); }},
        Tampering{"missingFile", [](const fs::path& b) { fs::remove(b / "Contents/Resources/Spanish.json"); }},
        Tampering{
            "modeChanged", [](const fs::path& b) { fs::permissions(b / "Contents/bin/quillet", fs::perms(0700)); }},
        Tampering{"setuid", [](const fs::path& b) { ::chmod((b / "Contents/bin/quillet").c_str(), 04755); }},
        Tampering{
            "worldWritable", [](const fs::path& b) { ::chmod((b / "Contents/Resources/Spanish.json").c_str(), 0666); }},
        Tampering{"topFolderOpenToOthers", [](const fs::path& b) { ::chmod(b.c_str(), 0777); }},
        Tampering{"topFolderSetID", [](const fs::path& b) { ::chmod(b.c_str(), 06755); }},
        Tampering{"topFolderReModed", [](const fs::path& b) { ::chmod(b.c_str(), 0750); }},
        Tampering{"linkOutOfTheBundle",
            [](const fs::path& b) { fs::create_symlink("../../../etc/passwd", b / "Contents/Resources/out"); }},
        Tampering{
            "absoluteLink", [](const fs::path& b) { fs::create_symlink("/etc/passwd", b / "Contents/Resources/out"); }},
        Tampering{"fileReplacedByLink",
            [](const fs::path& b) {
                fs::remove(b / "Contents/Resources/Spanish.json");
                fs::create_symlink("../bin/quillet", b / "Contents/Resources/Spanish.json");
            }},
        Tampering{"linkRetargeted",
            [](const fs::path& b) {
                fs::remove(b / "Contents/Resources/program");
                fs::create_symlink("Spanish.json", b / "Contents/Resources/program");
            }},
        Tampering{"specialFile", [](const fs::path& b) { ::mkfifo((b / "Contents/Resources/pipe").c_str(), 0644); }},
        Tampering{"damagedNestedManifest",
            [](const fs::path& b) {
                changeOneByte(b / "Contents/Helpers/Quillet Setup.app/Contents/_CodeSignature/Manifest.json");
            }},
        Tampering{"damagedSignature", [](const fs::path& b) { changeOneByte(b / BundleSignature::signaturePath); }},
        Tampering{"oversizedManifest",
            [](const fs::path& b) { fs::resize_file(b / BundleSignature::manifestPath, 17 * 1024 * 1024); }},
        Tampering{"linkedManifest",
            [](const fs::path& b) {
                fs::rename(b / BundleSignature::manifestPath, b / "Contents/Manifest.json");
                fs::create_symlink("../Manifest.json", b / BundleSignature::manifestPath);
            }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BundleSigning, refusesToSignWhatTheCheckWouldRefuse)
{
    const std::vector<std::pair<const char*, std::function<void(const fs::path&)>>> refused = {
        {"linkOut", [](const fs::path& b) { fs::create_symlink("/etc/passwd", b / "Contents/Resources/out"); }},
        {"topFolderOpenToOthers", [](const fs::path& b) { ::chmod(b.c_str(), 0777); }},
        {"topFolderSetID", [](const fs::path& b) { ::chmod(b.c_str(), 04755); }},
    };
    for (const auto& [name, change] : refused) {
        SCOPED_TRACE(name);
        TemporaryDirectory folder;
        const auto bundle = folder.path() / "Quillet.app";
        writeBundle(bundle);
        change(bundle);
        EXPECT_QUILLET_ERROR(unsafePath, BundleSignature::sign(bundle, randomPrivateKey()));
        EXPECT_FALSE(fs::exists(bundle / BundleSignature::signaturePath));
    }
}

TEST(BundleSigning, givesTheBundleFolderTheFixedModeAndRecordsIt)
{
    TemporaryDirectory folder;
    const auto bundle = folder.path() / "Quillet.app";
    writeBundle(bundle);
    ::chmod(bundle.c_str(), 0700);
    const auto key = randomPrivateKey();
    BundleSignature::sign(bundle, key);
    struct stat status
    {
    };
    ASSERT_EQ(::stat(bundle.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, BundleSignature::bundleFolderMode);
    const auto manifest = nlohmann::json::parse(readText(bundle / BundleSignature::manifestPath));
    EXPECT_EQ(manifest.value("format", 0), 2);
    EXPECT_EQ(manifest.value("mode", 0u), BundleSignature::bundleFolderMode);
    EXPECT_NO_THROW(BundleSignature::verify(bundle, testBundleIdentifier, BundleSignature::publicKey(key)));
}

// A manifest signed before the bundle folder's mode was recorded: the same bundle, re-signed without it.
void resignInFirstFormat(const fs::path& bundle, const BundleSignature::Key& privateKey)
{
    auto manifest = nlohmann::json::parse(readText(bundle / BundleSignature::manifestPath));
    manifest.erase("format");
    manifest.erase("mode");
    const std::string text = manifest.dump();
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(
        EVP_PKEY_new_raw_private_key(EVP_PKEY_ED25519, nullptr, privateKey.data(), privateKey.size()), EVP_PKEY_free);
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string signature(64, '\0');
    std::size_t length = signature.size();
    ASSERT_TRUE(key && context && EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1
        && EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
               reinterpret_cast<const unsigned char*>(text.data()), text.size())
            == 1);
    std::ofstream(bundle / BundleSignature::manifestPath, std::ios::binary | std::ios::trunc) << text;
    std::ofstream(bundle / BundleSignature::signaturePath, std::ios::binary | std::ios::trunc) << signature;
}

TEST(BundleSignatureFormats, copiesSignedBeforeTheFolderModeWasRecordedPassUnlessTheFolderIsOpen)
{
    TemporaryDirectory folder;
    const auto bundle = folder.path() / "Quillet.app";
    const auto key = randomPrivateKey();
    writeSignedBundle(bundle, key);
    resignInFirstFormat(bundle, key);
    ASSERT_EQ(readText(bundle / BundleSignature::manifestPath).find("\"format\""), std::string::npos);
    EXPECT_NO_THROW(BundleSignature::verify(bundle, testBundleIdentifier, BundleSignature::publicKey(key)));
    for (const unsigned mode : {0777u, 02755u, 04755u}) {
        ::chmod(bundle.c_str(), mode);
        EXPECT_INSTALLATION_ERROR(
            invalidSignature, BundleSignature::verify(bundle, testBundleIdentifier, BundleSignature::publicKey(key)))
            << std::oct << mode;
    }
}

TEST(TeamIdentifier, isTenCharactersDerivedFromThePublicKey)
{
    const auto key = BundleSignature::publicKey(randomPrivateKey());
    const auto team = BundleSignature::teamIdentifier(key);
    EXPECT_TRUE(BundleSignature::isTeamIdentifier(team)) << team;
    // The same key must give the same identifier again, so nothing random or dependent on time may
    // enter it.
    EXPECT_EQ(BundleSignature::teamIdentifier(key), team);
    EXPECT_NE(BundleSignature::teamIdentifier(BundleSignature::publicKey(randomPrivateKey())), team);
}

TEST(TeamIdentifier, acceptsOnlyTenUpperCaseLettersOrDigits)
{
    EXPECT_TRUE(BundleSignature::isTeamIdentifier("AB12CD34EF"));
    // One too short, one too long, lower case, punctuation and empty. In the last, the accented
    // letter takes two bytes in UTF-8, so the text has 8 + 2 = 10 bytes: counting bytes is not
    // enough, the characters have to be checked too.
    for (const char* bad : {"AB12CD34E", "AB12CD34EF5", "ab12CD34EF", "AB12CD34E-", "", "AB12CD34É"})
        EXPECT_FALSE(BundleSignature::isTeamIdentifier(bad)) << bad;
}

TEST(BundleKeys, parseOnlySixtyFourHexDigits)
{
    const std::string hex(64, 'a');
    // Stops the test if parsing fails, because the next line dereferences the result.
    ASSERT_TRUE(BundleSignature::parseKey(hex));
    // Two digits make one byte, so 64 digits give 32 bytes and "aa" becomes 0xaa.
    EXPECT_EQ((*BundleSignature::parseKey(hex))[0], 0xaa);
    // The first text has 63 digits; the second has the right length but ends in a letter that is
    // not hexadecimal.
    EXPECT_FALSE(BundleSignature::parseKey(hex.substr(1)));
    EXPECT_FALSE(BundleSignature::parseKey(std::string(63, 'a') + "g"));
}

struct SentenceCase
{
    const char* name;
    InstallationError error;
    // An empty address or host drops the words that would mention it, as the rows ending in
    // WithoutAddress and WithoutHost show.
    const char* address;
    const char* host;
    const char* english;
    const char* spanish;
};

class InstallationErrorSentences : public testing::TestWithParam<SentenceCase>
{
};

TEST_P(InstallationErrorSentences, readAsTheInstallerShowsThemInBothLanguages)
{
    const std::string english = description(GetParam().error, GetParam().address, GetParam().host);
    EXPECT_EQ(english, GetParam().english);
    // The finished English sentence, with any address or host already in it, is what gets
    // translated. Changing the English wording therefore also means changing what the Spanish
    // lookup recognises, or this comparison fails.
    EXPECT_EQ(L10n::text(english, L10n::spanish), GetParam().spanish);
}

INSTANTIATE_TEST_SUITE_P(Errors,
    InstallationErrorSentences,
    testing::Values(
        SentenceCase{"rollback", InstallationError::rollback, "help@quillet.example", "quillet.example",
            "Installation could not finish. The previous copy has been preserved in a backup folder beside Quillet. "
            "Contact help@quillet.example for help.",
            "No se ha podido completar la instalación. La copia anterior se ha conservado en una carpeta de "
            "respaldo junto a Quillet. Escribe a help@quillet.example para obtener ayuda."},
        SentenceCase{"rollbackWithoutAddress", InstallationError::rollback, "", "",
            "Installation could not finish. The previous copy has been preserved in a backup folder beside Quillet.",
            "No se ha podido completar la instalación. La copia anterior se ha conservado en una carpeta de "
            "respaldo junto a Quillet."},
        SentenceCase{"unsafePath", InstallationError::unsafePath, "", "",
            "This location can\u2019t be used safely. Choose your Applications folder.",
            "Esta ubicación no se puede usar de forma segura. Elige tu carpeta Aplicaciones."},
        SentenceCase{"unrelatedApp", InstallationError::unrelatedApp, "", "",
            "Another item named Quillet.app is already here. It has been left untouched. Choose a different folder.",
            "Ya hay otro elemento llamado Quillet.app aquí. No se ha modificado. Elige otra carpeta."},
        SentenceCase{"invalidSignature", InstallationError::invalidSignature, "", "quillet.example",
            "This copy of Quillet could not be verified. Download a fresh copy from quillet.example.",
            "No se ha podido verificar esta copia de Quillet. Descarga una copia nueva desde quillet.example."},
        SentenceCase{"invalidSignatureWithoutHost", InstallationError::invalidSignature, "", "",
            "This copy of Quillet could not be verified. Download a fresh copy.",
            "No se ha podido verificar esta copia de Quillet. Descarga una copia nueva."},
        SentenceCase{"locationUnavailable", InstallationError::locationUnavailable, "", "",
            "This folder isn\u2019t writable. Choose your personal Applications folder; no administrator password "
            "is needed.",
            "No se puede escribir en esta carpeta. Elige tu carpeta Aplicaciones personal; no hace falta "
            "contraseña de administrador."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InstallationFailure, isAQuilletErrorCarryingItsCaseAndStagingFolder)
{
    // The path is only carried along and need not exist.
    const auto failure = InstallationFailure::rollback("/tmp/.Quillet-install-X");
    const QuilletError& general = failure;
    // Read through the base class, the description is the sentence without address or host, and it
    // does not contain the staging path. Code that wants to show the folder has to ask for
    // stagingFolder().
    EXPECT_EQ(general.description(), description(InstallationError::rollback, {}, {}));
    EXPECT_EQ(failure.error(), InstallationError::rollback);
    EXPECT_EQ(failure.stagingFolder(), fs::path("/tmp/.Quillet-install-X"));
}

} // namespace

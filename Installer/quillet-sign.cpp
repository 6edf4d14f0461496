// quillet-sign BUNDLE KEY-FILE: signs the bundle folder in place (nested bundles first) with the Ed25519
// private key whose 32-byte seed KEY-FILE holds as 64 hexadecimal digits, and prints the team identifier.
// quillet-sign --public-key KEY-FILE: prints the public key of KEY-FILE as 64 hexadecimal digits.
// quillet-sign --generate-key KEY-FILE: writes a new random key to KEY-FILE (0600), which must not exist.
// quillet-sign --update-key KEY-FILE: prints the public key of KEY-FILE in standard base64, the form of the
// build setting QUILLET_UPDATE_PUBLIC_KEY.
// quillet-sign --pack BUNDLE ARCHIVE: writes the update archive of a signed bundle to the new file ARCHIVE.
// quillet-sign --feed ARCHIVE KEY-FILE VERSION BUILD ADDRESS: prints the update feed announcing ARCHIVE,
// published at ADDRESS, signed with KEY-FILE.
// Exit status 0 on success, 1 when signing or writing fails, 2 for wrong arguments or an unusable key file.

#include "Core/QuilletError.h"
#include "Files/FileSafety.h"
#include "Platform/Base64.h"
#include "Setup/BundleSignature.h"
#include "Updates/UpdateArchive.h"
#include "Updates/UpdateFeed.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>

namespace {

using Quillet::BundleSignature::Key;

std::string hex(const Key& key)
{
    std::string text;
    for (const unsigned char byte : key) {
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

std::optional<Key> readKey(const char* file)
{
    std::string text;
    try {
        const auto bytes = Quillet::FileSafety::read(file, 4096);
        text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } catch (const Quillet::QuilletError& error) {
        std::cerr << "quillet-sign: cannot read the key file: " << error.detail() << "\n";
        return std::nullopt;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    const auto key = Quillet::BundleSignature::parseKey(text);
    if (!key)
        std::cerr << "quillet-sign: the key file must hold 64 hexadecimal digits\n";
    return key;
}

int generateKey(const char* file)
{
    Key key{};
    if (RAND_bytes(key.data(), static_cast<int>(key.size())) != 1) {
        std::cerr << "quillet-sign: no random bytes\n";
        return 1;
    }
    // Created exclusively and private from the start: a key is never written over or readable by others.
    const int fd = ::open(file, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::perror("quillet-sign: cannot create the key file");
        return 1;
    }
    const std::string text = hex(key) + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (::close(fd) != 0 || !written) {
        ::unlink(file);
        std::cerr << "quillet-sign: cannot write the key file\n";
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    using namespace Quillet;
    const std::string_view command = argc > 1 ? argv[1] : "";
    const bool feed = command == "--feed" && argc == 7;
    if (argc != 3 && !(command == "--pack" && argc == 4) && !feed) {
        std::cerr << "usage: quillet-sign BUNDLE KEY-FILE | --public-key KEY-FILE | --generate-key KEY-FILE\n"
                     "       | --update-key KEY-FILE | --pack BUNDLE ARCHIVE\n"
                     "       | --feed ARCHIVE KEY-FILE VERSION BUILD ADDRESS\n";
        return 2;
    }
    if (command == "--pack") {
        try {
            UpdateArchive::pack(argv[2], argv[3]);
        } catch (const QuilletError& error) {
            std::cerr << "quillet-sign: " << error.description() << " (" << error.detail() << ")\n";
            return 1;
        }
        return 0;
    }
    if (feed) {
        const auto key = readKey(argv[3]);
        if (!key)
            return 2;
        try {
            const auto bytes = FileSafety::read(argv[2], UpdateFeed::archiveLimit);
            const std::string_view archive(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            std::cout << UpdateFeed::encoded(UpdateFeed::signedEntry(archive, argv[4], std::stoll(argv[5]), argv[6],
                *key)) << "\n";
        } catch (const QuilletError& error) {
            std::cerr << "quillet-sign: " << error.description() << " (" << error.detail() << ")\n";
            return 1;
        } catch (const std::exception&) {
            std::cerr << "quillet-sign: BUILD must be a number\n";
            return 2;
        }
        return 0;
    }
    if (command == "--generate-key")
        return generateKey(argv[2]);
    const auto privateKey = readKey(argv[2]);
    if (!privateKey)
        return 2;
    try {
        if (command == "--public-key") {
            std::cout << hex(BundleSignature::publicKey(*privateKey)) << "\n";
            return 0;
        }
        if (command == "--update-key") {
            const Key key = BundleSignature::publicKey(*privateKey);
            std::cout << Base64::encoded(std::as_bytes(std::span(key))) << "\n";
            return 0;
        }
        BundleSignature::sign(argv[1], *privateKey);
        std::cout << BundleSignature::teamIdentifier(BundleSignature::publicKey(*privateKey)) << "\n";
    } catch (const QuilletError& error) {
        std::cerr << "quillet-sign: " << error.description() << " (" << error.detail() << ")\n";
        return 1;
    }
    return 0;
}

// quillet-sign BUNDLE KEY-FILE: signs the bundle folder in place (nested bundles first) with the Ed25519
// private key whose 32-byte seed KEY-FILE holds as 64 hexadecimal digits, and prints the team identifier.
// Exit status 0 on success, 1 when signing fails, 2 for wrong arguments or an unusable key file.

#include "Core/QuilletError.h"
#include "Engine/FileSafety.h"
#include "Setup/BundleSignature.h"

#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    using namespace Quillet;
    if (argc != 3) {
        std::cerr << "usage: quillet-sign BUNDLE KEY-FILE\n";
        return 2;
    }
    std::string text;
    try {
        const auto bytes = FileSafety::read(argv[2], 4096);
        text.assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    } catch (const QuilletError& error) {
        std::cerr << "quillet-sign: cannot read the key file: " << error.detail() << "\n";
        return 2;
    }
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    const auto privateKey = BundleSignature::parseKey(text);
    if (!privateKey) {
        std::cerr << "quillet-sign: the key file must hold 64 hexadecimal digits\n";
        return 2;
    }
    try {
        BundleSignature::sign(argv[1], *privateKey);
        std::cout << BundleSignature::teamIdentifier(BundleSignature::publicKey(*privateKey)) << "\n";
    } catch (const QuilletError& error) {
        std::cerr << "quillet-sign: " << error.description() << " (" << error.detail() << ")\n";
        return 1;
    }
    return 0;
}

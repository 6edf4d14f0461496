// Prints the SHA-256 of one file as FilePlanning::digest computes it, for comparison with other tools.

#include "Core/QuilletError.h"
#include "Processors/FilePlanning.h"

#include <cstdio>
#include <exception>
#include <filesystem>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: quillet-digest FILE (an absolute path)\n");
        return 2;
    }
    try {
        std::printf("%s\n", Quillet::FilePlanning::digest(std::filesystem::path(argv[1])).c_str());
    } catch (const Quillet::QuilletError& error) {
        std::fprintf(stderr, "quillet-digest: %s (%s)\n", error.what(), error.detail().c_str());
        return 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quillet-digest: %s\n", error.what());
        return 1;
    }
    return 0;
}

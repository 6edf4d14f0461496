#pragma once

#include "Processors/PreviewService.h"
#include "Runs/ModuleLoader.h"

#include <cstddef>
#include <filesystem>
#include <functional>
#include <stop_token>
#include <vector>

// Builds the workspace previews; both are called on a background thread with copies of their
// arguments and throw as PreviewService. The real program passes `standardPreviewMaker()`; tests pass
// one they steer.
struct PreviewMaker
{
    std::function<Quillet::DocumentPreview(const std::filesystem::path& file, std::stop_token stop)> pdf;
    std::function<std::vector<std::byte>(const std::filesystem::path& file, std::stop_token stop)> image;
};

inline PreviewMaker standardPreviewMaker()
{
    return PreviewMaker{
        [](const std::filesystem::path& file, std::stop_token stop) {
            return Quillet::Modules::pdfPreview(file, std::move(stop));
        },
        [](const std::filesystem::path& file, std::stop_token stop) {
            return Quillet::Modules::imagePreview(file, std::move(stop));
        },
    };
}

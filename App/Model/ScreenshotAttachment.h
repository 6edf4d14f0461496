#pragma once

#include "Support/FeedbackAttachment.h"
#include "Support/FeedbackError.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

// A screenshot file for a feedback message, checked and made into the attachment that is sent, with the bytes
// read and their size in pixels, from which a view decodes its preview.
struct ScreenshotAttachment
{
    // The most pixels a side and the whole picture may hold.
    static constexpr std::int64_t maximumSide = 16'000;
    static constexpr std::int64_t maximumPixels = 32'000'000;

    Quillet::FeedbackAttachment attachment;
    std::vector<std::byte> data;
    std::int64_t width = 0;
    std::int64_t height = 0;
};

// Reads `file` with a cap of FeedbackAttachment::maximumBytes (a file that grows past it while being read is
// refused too), checks the image header (exactly one PNG or JPEG image, each side 1 to 16,000 pixels, at most
// 32,000,000 pixels) without decoding a pixel, and makes the attachment: "image/png" when the data begins with
// 89 50 4E 47, else "image/jpeg". Any failure is FeedbackError::attachment. Blocks for the read; touches nothing
// but `file`.
Quillet::FeedbackChecked<ScreenshotAttachment> readScreenshotAttachment(const std::filesystem::path& file);

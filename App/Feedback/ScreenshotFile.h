#pragma once

#include "Support/FeedbackAttachment.h"
#include "Support/FeedbackError.h"

#include <QImage>

#include <cstdint>
#include <filesystem>

// One screenshot the user chose for a feedback message: the attachment that is sent and a small decoded
// copy for the form's preview.
struct Screenshot
{
    // The most pixels a side and the whole picture may hold.
    static constexpr std::int64_t maximumSide = 16'000;
    static constexpr std::int64_t maximumPixels = 32'000'000;
    // The preview is decoded at most this size (twice the shown 240 × 100, for sharp high-density screens).
    static constexpr int previewWidth = 480;
    static constexpr int previewHeight = 200;

    Quillet::FeedbackAttachment attachment;
    QImage preview;
};

// Reads `file` with a cap of FeedbackAttachment::maximumBytes (a file that grows past it while being read is
// refused too), checks the image header (exactly one PNG or JPEG image, each side 1 to 16,000 pixels, at most
// 32,000,000 pixels) before any pixel is decoded, decodes the preview, and makes the attachment: "image/png"
// when the data begins with 89 50 4E 47, else "image/jpeg". Any failure is FeedbackError::attachment. Blocks
// for the read and the decoding; touches nothing but `file`.
Quillet::FeedbackChecked<Screenshot> readScreenshot(const std::filesystem::path& file);

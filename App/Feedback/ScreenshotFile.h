#pragma once

#include "Support/FeedbackAttachment.h"
#include "Support/FeedbackError.h"

#include <QImage>

#include <filesystem>

// One screenshot the user chose for a feedback message: the attachment that is sent and a small decoded
// copy for the form's preview.
struct Screenshot
{
    // The preview is decoded at most this size (twice the shown 240 × 100, for sharp high-density screens).
    static constexpr int previewWidth = 480;
    static constexpr int previewHeight = 200;

    Quillet::FeedbackAttachment attachment;
    QImage preview;
};

// The attachment readScreenshotAttachment makes of `file`, with its preview decoded; data that does not decode
// is FeedbackError::attachment too. Blocks for the read and the decoding; touches nothing but `file`.
Quillet::FeedbackChecked<Screenshot> readScreenshot(const std::filesystem::path& file);

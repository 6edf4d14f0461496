// The image library's headers come before any Qt header: glib names a member "signals", which Qt defines.
#include "Processors/ImageProcessor.h"

#include "Model/ScreenshotAttachment.h"

#include "Files/FileSafety.h"
#include "Runs/ModuleLoader.h"

#include <array>
#include <cstring>
#include <variant>
#include <vector>

using namespace Quillet;

namespace {

constexpr std::array<unsigned char, 4> pngStart{0x89, 0x50, 0x4E, 0x47};

bool beginsLikePNG(const std::vector<std::byte>& data)
{
    return data.size() >= pngStart.size() && std::memcmp(data.data(), pngStart.data(), pngStart.size()) == 0;
}

} // namespace

FeedbackChecked<ScreenshotAttachment> readScreenshotAttachment(const std::filesystem::path& file)
{
    try {
        std::vector<std::byte> data
            = FileSafety::read(file, static_cast<std::int64_t>(FeedbackAttachment::maximumBytes));
        // The header first: a picture too large to decode is refused before any pixel is touched.
        const ImageProcessor::ImageSource source = Modules::imageSource(data, ScreenshotAttachment::maximumPixels);
        if (source.type != ImageProcessor::SourceType::png && source.type != ImageProcessor::SourceType::jpeg)
            return FeedbackError::attachment;
        if (source.width < 1 || source.height < 1 || source.width > ScreenshotAttachment::maximumSide
            || source.height > ScreenshotAttachment::maximumSide
            || source.width * source.height > ScreenshotAttachment::maximumPixels)
            return FeedbackError::attachment;
        auto attachment = FeedbackAttachment::make(data, beginsLikePNG(data) ? "image/png" : "image/jpeg");
        if (auto* made = std::get_if<FeedbackAttachment>(&attachment))
            return ScreenshotAttachment{std::move(*made), std::move(data), source.width, source.height};
        return FeedbackError::attachment;
    } catch (...) {
        // Unreadable, too large, changed while read, damaged: all the same refusal to the user.
        return FeedbackError::attachment;
    }
}

// The image library's headers come before any Qt header: glib names a member "signals", which Qt defines.
#include "Processors/ImageProcessor.h"

#include "Feedback/ScreenshotFile.h"

#include "Files/FileSafety.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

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

// The preview scaled to fit the preview box, or a null image when the data does not decode.
QImage decodePreview(const std::vector<std::byte>& data, std::int64_t width, std::int64_t height)
{
    QByteArray bytes(reinterpret_cast<const char*>(data.data()), static_cast<qsizetype>(data.size()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(false);
    const QSize stored(static_cast<int>(width), static_cast<int>(height));
    const QSize box(Screenshot::previewWidth, Screenshot::previewHeight);
    if (stored.width() > box.width() || stored.height() > box.height())
        reader.setScaledSize(stored.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return reader.read();
}

} // namespace

FeedbackChecked<Screenshot> readScreenshot(const std::filesystem::path& file)
{
    try {
        const std::vector<std::byte> data
            = FileSafety::read(file, static_cast<std::int64_t>(FeedbackAttachment::maximumBytes));
        // The header first: a picture too large to decode is refused before any pixel is touched.
        const ImageProcessor::ImageSource source = ImageProcessor::source(data, Screenshot::maximumPixels);
        if (source.type != ImageProcessor::SourceType::png && source.type != ImageProcessor::SourceType::jpeg)
            return FeedbackError::attachment;
        if (source.width < 1 || source.height < 1 || source.width > Screenshot::maximumSide
            || source.height > Screenshot::maximumSide || source.width * source.height > Screenshot::maximumPixels)
            return FeedbackError::attachment;
        QImage preview = decodePreview(data, source.width, source.height);
        if (preview.isNull())
            return FeedbackError::attachment;
        auto attachment = FeedbackAttachment::make(data, beginsLikePNG(data) ? "image/png" : "image/jpeg");
        if (auto* made = std::get_if<FeedbackAttachment>(&attachment))
            return Screenshot{std::move(*made), std::move(preview)};
        return FeedbackError::attachment;
    } catch (...) {
        // Unreadable, too large, changed while read, damaged: all the same refusal to the user.
        return FeedbackError::attachment;
    }
}

#include "Feedback/ScreenshotFile.h"

#include "Model/ScreenshotAttachment.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <variant>

using namespace Quillet;

namespace {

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
    auto read = readScreenshotAttachment(file);
    auto* checked = std::get_if<ScreenshotAttachment>(&read);
    if (!checked)
        return std::get<FeedbackError>(read);
    QImage preview = decodePreview(checked->data, checked->width, checked->height);
    if (preview.isNull())
        return FeedbackError::attachment;
    return Screenshot{std::move(checked->attachment), std::move(preview)};
}

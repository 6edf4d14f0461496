/*
 * Draws a PNG centred in the widget and decodes it only when needed. New bytes are stored, the
 * cached picture is dropped and a repaint is asked for; the next paint, or a caller asking for the
 * picture or its rectangle, decodes once and keeps the outcome, a failure included. Painting uses
 * the same rectangle that callers get, so the overlay lies on the picture and not on the margins.
 */
#include "Workspace/ThumbnailImage.h"

#include "Components/Accessibility.h"
#include "Components/Palette.h"
#include "Components/SymbolIcons.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstring>

namespace {

// A letter page stands in for a picture that could not be shown.
const QSizeF placeholderPage(8.5, 11);
constexpr double placeholderSymbol = 22;

} // namespace

ThumbnailImage::ThumbnailImage(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("thumbnail.image"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    // The page button or the file name under it says what the picture is.
    Accessibility::present(this, Accessibility::Presentation::hidden);
}

// The zero size is tested before memcmp because an empty span may carry a null pointer, which
// memcmp must not be given. Equal bytes return before the copy below is made.
void ThumbnailImage::setPNG(std::span<const std::byte> png)
{
    const auto size = static_cast<qsizetype>(png.size());
    if (size == m_png.size() && (size == 0 || std::memcmp(m_png.constData(), png.data(), png.size()) == 0))
        return;
    setPNG(QByteArray(reinterpret_cast<const char*>(png.data()), size));
}

void ThumbnailImage::setPNG(const QByteArray& png)
{
    // Shared data is the same data: the comparison stops at the pointer.
    if (png.constData() == m_png.constData() || png == m_png)
        return;
    m_png = png;
    m_picture.reset();
    update();
}

void ThumbnailImage::setOverlay(std::optional<qint64> percent)
{
    if (percent == m_overlay)
        return;
    m_overlay = percent;
    update();
}

// An empty optional means not tried; one holding a null image means tried and failed, so damaged
// data is not decoded again at each paint.
const QImage& ThumbnailImage::picture() const
{
    if (!m_picture)
        m_picture = decode(m_png);
    return *m_picture;
}

QImage ThumbnailImage::decode(const QByteArray& png)
{
    QBuffer buffer;
    buffer.setData(png);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    QImageReader reader(&buffer, "png");
    reader.setDecideFormatFromContent(false);
    // The size is known before the pixels are read: 4097 x 10 is refused, 4096 x 4096 goes on.
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty() || size.width() > maximumEdge || size.height() > maximumEdge)
        return {};
    QImage image;
    if (!reader.read(&image))
        return {};
    return image;
}

// Takes the smaller of the two scales: 200 x 100 in a 100 x 100 space gives min(0.5, 1) = 0.5, so
// 100 x 50 at y 25. The empty test also keeps zero out of the division.
QRectF ThumbnailImage::fitted(const QSizeF& size, const QRectF& space)
{
    if (size.isEmpty() || space.isEmpty())
        return {};
    const double scale = std::min(space.width() / size.width(), space.height() / size.height());
    const QSizeF shown = size * scale;
    return QRectF(
        space.center().x() - shown.width() / 2, space.center().y() - shown.height() / 2, shown.width(), shown.height());
}

QRectF ThumbnailImage::fittedRect() const
{
    const QImage& image = picture();
    return fitted(image.isNull() ? placeholderPage : QSizeF(image.size()), QRectF(rect()));
}

void ThumbnailImage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QImage& image = picture();
    const QRectF target = fittedRect();
    if (image.isNull()) {
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath page;
        // The half-unit inset keeps the 1-wide outline, centred on the path, inside the target.
        page.addRoundedRect(target.adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
        painter.fillPath(page, Palette::foreground(palette(), 0.06));
        painter.setPen(QPen(Palette::foreground(palette(), 0.15), 1));
        painter.drawPath(page);
        const QRectF symbol(target.center().x() - placeholderSymbol / 2, target.center().y() - placeholderSymbol / 2,
            placeholderSymbol, placeholderSymbol);
        SymbolIcons::paint(painter, "doc", symbol, Palette::secondaryForeground(palette()));
        // Leaves before the overlay, so the placeholder page shows no crop.
        return;
    }
    painter.drawImage(target, image);
    if (m_overlay)
        CropOverlay(*m_overlay).paint(painter, target);
}

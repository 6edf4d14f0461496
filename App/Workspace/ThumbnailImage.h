#pragma once

#include "Workspace/CropOverlay.h"

#include <QByteArray>
#include <QImage>
#include <QWidget>

#include <cstddef>
#include <optional>
#include <span>

// A thumbnail scaled to fit the widget with its aspect ratio kept, centred, with the crop overlay over the
// fitted picture when one is set. The PNG data is decoded on the first paint (or the first ask) and kept until
// other data is set; data that does not decode shows a blank page with a document symbol instead. Takes no input
// and is hidden from assistive technologies: what it shows is named by the control or text it belongs to.
class ThumbnailImage : public QWidget
{
    Q_OBJECT

public:
    // Thumbnails are at most 600 px; anything with a longer side is refused before decoding.
    static constexpr int maximumEdge = 4096;

    explicit ThumbnailImage(QWidget* parent = nullptr);

    // Keeps the decoded picture when the bytes are the ones already set.
    void setPNG(std::span<const std::byte> png);
    void setPNG(const QByteArray& png);
    // The overlay's percent; none draws no overlay.
    void setOverlay(std::optional<qint64> percent);
    std::optional<qint64> overlay() const noexcept { return m_overlay; }

    // Whether decoding was tried yet.
    bool decodeTried() const noexcept { return m_picture.has_value(); }
    // The decoded picture, decoding now when that was not tried yet; null when the data does not decode.
    const QImage& picture() const;
    // Where the picture (or the placeholder page) is drawn.
    QRectF fittedRect() const;

    // A PNG decoded, or a null image for data that is not a PNG, is damaged or is larger than `maximumEdge`.
    static QImage decode(const QByteArray& png);
    // `size` scaled to fit `space` (up or down) with its aspect ratio kept, centred in it.
    static QRectF fitted(const QSizeF& size, const QRectF& space);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QByteArray m_png;
    mutable std::optional<QImage> m_picture;
    std::optional<qint64> m_overlay;
};

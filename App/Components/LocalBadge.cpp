/*
 * Measures and paints an icon and a translated title on a tinted capsule. refresh() stores the
 * title, which sizeHint() and paintEvent() both read, so measured and drawn text agree. The two
 * also share iconEdge() and the padding constants; a change to the spacing must be made in both.
 */
#include "Components/LocalBadge.h"

#include "Components/Accessibility.h"
#include "Components/Palette.h"
#include "Components/SymbolIcons.h"
#include "Components/ViewStyle.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

LocalBadge::LocalBadge(Translator translate, QWidget* parent)
    : QWidget(parent), m_translate(translate ? std::move(translate) : identityTranslator())
{
    setObjectName(QStringLiteral("localBadge"));
    Accessibility::present(this, Accessibility::Presentation::staticText);
    setFont(ViewStyle::pixelFont(font(), 11, QFont::Medium));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    refresh();
}

void LocalBadge::refresh()
{
    m_title = QString::fromStdString(m_translate(englishTitle));
    setAccessibleName(m_title);
    // The size policy is fixed, so a longer or shorter title gets its width only if the layout
    // asks for the size hint again.
    updateGeometry();
    update();
}

double LocalBadge::iconEdge() const
{
    // Tied to the capital height, so the icon grows and shrinks with the font.
    return QFontMetricsF(font()).capHeight() * 1.3;
}

QSize LocalBadge::sizeHint() const
{
    QFontMetricsF metrics(font());
    // With an icon of 10.4 and a title of 90 the width is 22 + 10.4 + 5 + 90 = 127.4, rounded up
    // to 128 so the text is not cut.
    auto width = 2 * horizontalPadding + iconEdge() + iconSpacing + metrics.horizontalAdvance(m_title);
    auto height = 2 * verticalPadding + std::max(metrics.height(), iconEdge());
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(height))};
}

QSize LocalBadge::minimumSizeHint() const
{
    return sizeHint();
}

void LocalBadge::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        refresh();
    else if (event->type() == QEvent::FontChange)
        updateGeometry();
}

void LocalBadge::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    auto green = Palette::green().resolved(palette());

    QRectF bounds = rect();
    QColor tint = green;
    tint.setAlphaF(static_cast<float>(capsuleOpacity));
    QPainterPath capsule;
    // Half the height as radius turns both ends into semicircles.
    auto radius = bounds.height() / 2;
    capsule.addRoundedRect(bounds, radius, radius);
    painter.fillPath(capsule, tint);

    auto content = bounds.adjusted(horizontalPadding, verticalPadding, -horizontalPadding, -verticalPadding);
    auto edge = iconEdge();
    QRectF icon(content.left(), content.center().y() - edge / 2, edge, edge);
    SymbolIcons::paint(painter, symbol, icon, green);

    painter.setFont(font());
    painter.setPen(green);
    // The text takes what is left between the icon and the right padding.
    QRectF text(
        icon.right() + iconSpacing, content.top(), content.right() - icon.right() - iconSpacing, content.height());
    painter.drawText(text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, m_title);
}

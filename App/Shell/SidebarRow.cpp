/*
 * Builds and paints one navigation row. The constructor lines up the symbol, the title and, for
 * the activity section, a busy bar; setState then brings in the title, selection and busy state
 * from outside. The highlight and focus outline are painted by the row itself, beneath its child
 * labels. The symbol is a pixmap with its colour already in it, so it is made again when the
 * palette changes.
 */
#include "Shell/SidebarRow.h"

#include "Components/Palette.h"
#include "Components/ViewStyle.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>

namespace {

constexpr int rowSymbolEdge = 16;
constexpr int rowSymbolFrameWidth = 21;

std::string_view symbolOf(AppSection section)
{
    switch (section) {
    case AppSection::home:
        return "house";
    case AppSection::explore:
        return "square.grid.2x2";
    case AppSection::activity:
        return "clock.arrow.circlepath";
    case AppSection::recipes:
        return "square.stack.3d.up";
    }
    // Reached only by a value outside the cases above.
    return "house";
}

} // namespace

SidebarRow::SidebarRow(AppSection section, QWidget* parent)
    : QAbstractButton(parent), m_section(section), m_symbol(new QLabel(this)), m_title(new QLabel(this))
{
    setObjectName(QStringLiteral("nav.") + QString::fromUtf8(rawValue(section).data()));
    setCheckable(true);
    // Tab reaches the row; a click leaves the keyboard focus where it was, so it does not bring up
    // the focus outline.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    m_symbol->setFixedWidth(rowSymbolFrameWidth);
    m_symbol->setAlignment(Qt::AlignCenter);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(ViewStyle::pixelFont(font(), 14));

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(14, 11, 14, 11);
    layout->setSpacing(12);
    layout->addWidget(m_symbol);
    layout->addWidget(m_title);
    layout->addStretch();
    if (section == AppSection::activity) {
        m_busy = new QProgressBar(this);
        m_busy->setObjectName(QStringLiteral("nav.busy"));
        // Equal ends make the bar indeterminate: it shows movement, not a share done.
        m_busy->setRange(0, 0);
        m_busy->setTextVisible(false);
        m_busy->setFixedSize(28, 6);
        m_busy->hide();
        layout->addWidget(m_busy);
    }
    paintSymbol();
}

void SidebarRow::setState(const QString& title, bool selected, bool busy)
{
    m_title->setText(title);
    setAccessibleName(title);
    if (selected != m_selected) {
        m_selected = selected;
        m_title->setFont(ViewStyle::pixelFont(font(), 14, selected ? QFont::DemiBold : QFont::Normal));
        update();
    }
    // Clicks do not toggle the button, since nextCheckState does nothing, so the checked state has
    // to be set here to agree with the highlight.
    setChecked(selected);
    if (m_busy)
        m_busy->setVisible(busy);
}

void SidebarRow::paintSymbol()
{
    m_symbol->setPixmap(ViewStyle::symbolPixmap(symbolOf(m_section), palette().color(QPalette::WindowText),
        rowSymbolEdge, devicePixelRatioF(), ViewStyle::PixelRounding::nearest));
}

void SidebarRow::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    if (event->type() == QEvent::PaletteChange)
        paintSymbol();
}

void SidebarRow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    const QColor accent = Palette::accent().resolved(palette());
    if (m_selected) {
        QColor tint = accent;
        tint.setAlphaF(static_cast<float>(highlightOpacity));
        painter.fillPath(shape, tint);
    }
    if (hasFocus()) {
        painter.setPen(QPen(accent, 1.5));
        // The inset is half the 1.5 pen width, so the stroke's outer edge falls on the row's edge
        // instead of being cut off.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), cornerRadius, cornerRadius);
    }
}

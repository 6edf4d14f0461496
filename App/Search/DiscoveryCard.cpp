#include "Search/DiscoveryCard.h"

#include "Common/TextConversion.h"
#include "Components/Palette.h"
#include "Components/SymbolGlyph.h"
#include "Components/ViewStyle.h"
#include "Components/WorkflowIcon.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Shared by `paintEvent` and `hitButton`, so the area that reacts to the mouse is the area that is
// filled.
QPainterPath roundedShape(const QRectF& bounds)
{
    QPainterPath path;
    path.addRoundedRect(bounds, DiscoveryCard::cornerRadius, DiscoveryCard::cornerRadius);
    return path;
}

QLabel* wrappingLabel(double points, QFont::Weight weight, QWidget* parent)
{
    auto* label = new QLabel(parent);
    // Plain text keeps characters such as "<" in a title from being read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeading | Qt::AlignTop);
    // Lets a press on the label reach the card, which is the actual button.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setFont(ViewStyle::pixelFont(label->font(), points, weight));
    return label;
}

} // namespace

DiscoveryCard::DiscoveryCard(Quillet::WorkflowDefinition workflow,
    Translator translate,
    std::function<void()> select,
    QWidget* parent)
    : QAbstractButton(parent)
    , m_workflow(std::move(workflow))
    , m_translate(translate ? std::move(translate) : identityTranslator())
    , m_title(wrappingLabel(15, QFont::DemiBold, this))
    , m_subtitle(wrappingLabel(12, QFont::Normal, this))
{
    // Reads `m_workflow`, not the parameter, which has already been moved from.
    setObjectName(QStringLiteral("workflow.") + qText(Quillet::rawValue(m_workflow.id)));
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_title->setObjectName(QStringLiteral("card.title"));
    m_subtitle->setObjectName(QStringLiteral("card.subtitle"));

    auto* header = new QHBoxLayout;
    header->setSpacing(11);
    auto* icon = new WorkflowIcon(m_workflow, iconSize, this);
    icon->setAttribute(Qt::WA_TransparentForMouseEvents);
    header->addWidget(icon, 0, Qt::AlignVCenter);
    header->addWidget(m_title, 1, Qt::AlignVCenter);
    header->addWidget(new SymbolGlyph("arrow.up.right", 11, SymbolGlyph::Tint::secondary, this), 0, Qt::AlignVCenter);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(padding, padding, padding, padding);
    column->setSpacing(10);
    column->addLayout(header);
    column->addWidget(m_subtitle);
    // Takes up spare height below the subtitle, so the texts stay at the top when the card is
    // taller than its content.
    column->addStretch(1);

    // An empty function is not connected, because calling one throws `std::bad_function_call`.
    if (select)
        connect(this, &QAbstractButton::clicked, this, [select = std::move(select)] { select(); });
    refresh();
}

QString DiscoveryCard::title() const
{
    return m_title->text();
}

QString DiscoveryCard::subtitle() const
{
    return m_subtitle->text();
}

void DiscoveryCard::refresh()
{
    const QString title = QString::fromStdString(m_translate(m_workflow.title));
    const QString subtitle = QString::fromStdString(m_translate(m_workflow.subtitle));
    ViewStyle::setTextIfChanged(m_title, title);
    ViewStyle::setTextIfChanged(m_subtitle, subtitle);
    // The button has no text of its own; assistive technologies read the title and subtitle.
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    applyTones();
}

// The colour is derived from the card's own palette, not the label's, whose text colour is
// replaced here. Comparing first avoids setting a palette that would change nothing.
void DiscoveryCard::applyTones()
{
    QPalette tone = m_subtitle->palette();
    const QColor secondary = Palette::secondaryForeground(palette());
    if (tone.color(QPalette::WindowText) != secondary) {
        tone.setColor(QPalette::WindowText, secondary);
        m_subtitle->setPalette(tone);
    }
}

int DiscoveryCard::heightForWidth(int width) const
{
    // The layout knows how high the wrapped texts become at this width, and the minimum applies on
    // top: content of 98 gives 126, content of 150 stays 150. Both size hints apply the same
    // floor.
    return std::max(minimumCardHeight, layout()->totalHeightForWidth(width));
}

QSize DiscoveryCard::sizeHint() const
{
    QSize hint = layout()->totalSizeHint();
    return {hint.width(), std::max(minimumCardHeight, hint.height())};
}

QSize DiscoveryCard::minimumSizeHint() const
{
    QSize hint = layout()->totalMinimumSize();
    return {hint.width(), std::max(minimumCardHeight, hint.height())};
}

bool DiscoveryCard::hitButton(const QPoint& position) const
{
    return roundedShape(rect()).contains(QPointF(position) + QPointF(0.5, 0.5));
}

void DiscoveryCard::changeEvent(QEvent* event)
{
    QAbstractButton::changeEvent(event);
    // The subtitle holds a colour computed from the old palette, which would otherwise stay after
    // a change of theme.
    if (event->type() == QEvent::PaletteChange)
        applyTones();
}

void DiscoveryCard::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds = rect();
    painter.fillPath(roundedShape(bounds), palette().color(QPalette::Base));
    // The pressed state is a faint layer over the base fill, so it must be painted after it.
    if (isDown())
        painter.fillPath(roundedShape(bounds), Palette::foreground(palette(), 0.04));

    // The border lies inside the card; keyboard focus shows it in the accent colour.
    const double inset = 0.5;
    const QColor border
        = hasFocus() ? Palette::accent().resolved(palette()) : Palette::foreground(palette(), borderOpacity);
    painter.setPen(QPen(border, 1));
    painter.setBrush(Qt::NoBrush);
    // The radius is reduced with the inset, 12 - 0.5 = 11.5, so the border follows the curve of
    // the fill.
    painter.drawRoundedRect(bounds.adjusted(inset, inset, -inset, -inset), cornerRadius - inset, cornerRadius - inset);
}
